// Helpers shared by the demo-data scripts: command-line arguments, paths of the installed
// npm packages, writing outputs, and pinyin spelling.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

// Reads "--name value" pairs from the command line into an object.
export function parseArgs(argv, required) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) {
      throw new Error(`bad argument ${argv[i]}`);
    }
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const name of required) {
    if (!(name in args)) throw new Error(`missing --${name}`);
  }
  return args;
}

// The packages are installed in the build tree, not beside the scripts, so they are
// loaded by path. Data files are imported directly: their packages export only an API
// that looks up one word at a time.
export function packagePath(nodeModules, ...parts) {
  return path.join(nodeModules, ...parts);
}

export async function importData(nodeModules, ...parts) {
  const mod = await import(pathToFileURL(packagePath(nodeModules, ...parts)).href);
  return mod.default;
}

export function requireData(nodeModules, ...parts) {
  const require = createRequire(pathToFileURL(packagePath(nodeModules, 'package.json')).href);
  return require(packagePath(nodeModules, ...parts));
}

// Writes a build output through a temporary file, so that an interrupted step never
// leaves a half-written file that looks up to date. An unchanged output is only touched.
export function writeOutput(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) {
    const now = new Date();
    fs.utimesSync(file, now, now);
    return;
  }
  const tmp = `${file}.tmp${process.pid}`;
  fs.writeFileSync(tmp, text);
  fs.renameSync(tmp, file);
}

const TONE_MARKS = {
  a: 'āáǎà', e: 'ēéěè', i: 'īíǐì', o: 'ōóǒò', u: 'ūúǔù', 'ü': 'ǖǘǚǜ',
};

// One syllable with a tone digit ("xue2", "lu:4", "lv4", "de5") in tone-mark spelling
// ("xué", "lǜ", "de"). The mark goes on a or e, else on the o of "ou", else on the last
// vowel. Text without a trailing digit is returned as it is, with "u:"/"v" as "ü".
export function syllableToMarks(syllable) {
  const m = /^([A-Za-zü:]+)([1-5])$/.exec(syllable);
  let body = (m ? m[1] : syllable).replace(/u:/g, 'ü').replace(/U:/g, 'Ü').replace(/v/g, 'ü');
  if (!m) return body;
  const tone = Number(m[2]);
  if (tone === 5) return body;
  const lower = body.toLowerCase();
  let at = lower.search(/[ae]/);
  if (at < 0) at = lower.indexOf('ou');
  if (at < 0) {
    for (let i = lower.length - 1; i >= 0; i--) {
      if ('iouü'.includes(lower[i])) { at = i; break; }
    }
  }
  if (at < 0) return body;  // "m2", "ng4", "r5": no vowel to mark
  const vowel = lower[at];
  let marked = TONE_MARKS[vowel][tone - 1];
  if (body[at] !== vowel) marked = marked.toUpperCase();
  return body.slice(0, at) + marked + body.slice(at + 1);
}

// "xue2 sheng5" -> "xué sheng"
export function pinyinToMarks(numbered) {
  return numbered.split(' ').map(syllableToMarks).join(' ');
}

const MARKED = {};
for (const [vowel, marks] of Object.entries(TONE_MARKS)) {
  [...marks].forEach((mark, i) => { MARKED[mark] = [vowel, i + 1]; });
}

// One tone-marked syllable ("xué", "lǜ", "de") in tone-digit spelling ("xue2", "lv4",
// "de5"), the form the speech voice reads without guessing. Null when it is not pinyin.
export function syllableToDigits(syllable) {
  let tone = 5;
  let out = '';
  for (const ch of syllable.normalize('NFC').toLowerCase()) {
    if (MARKED[ch]) {
      out += MARKED[ch][0];
      tone = MARKED[ch][1];
    } else {
      out += ch;
    }
  }
  out = out.replace(/ü/g, 'v');
  if (!/^[a-z]+$/.test(out)) return null;
  return out + tone;
}

// The syllable without its tone ("xué" -> "xue", "lǜ" -> "lü").
export function syllableWithoutTone(syllable) {
  let out = '';
  for (const ch of syllable.normalize('NFC')) out += MARKED[ch] ? MARKED[ch][0] : ch;
  return out;
}
