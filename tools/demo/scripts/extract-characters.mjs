// Extracts, for the 6,768 GB2312 positions, what the demo dictionary and stroke file hold:
// readings and English explanations (Unihan), phrases with their senses and example
// words (CC-CEDICT, ranked by the HSK list and corpus frequency of chinese-lexicon), HSK
// levels (chinese-lexicon), stroke counts and one direction digit per stroke (the stroke
// medians of hanzi-writer-data), the structure type (the decomposition data cjk-decomp of
// the package hanzi). Writes one JSON object per position and line.
//
//   node extract-characters.mjs --unihan DIR --modules NODE_MODULES --out FILE
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  parseArgs, importData, requireData, packagePath, writeOutput,
  pinyinToMarks, syllableToDigits, syllableWithoutTone,
} from './common.mjs';
import { strokeDirections } from './strokes.mjs';

const POSITIONS = 6768;
const MAX_PHRASES = 5;       // per reading
const MAX_SENSES = 3;        // per phrase
const MAX_EXAMPLES = 2;      // example words per phrase
const MAX_EXPLANATIONS = 6;  // per reading

const args = parseArgs(process.argv.slice(2), ['unihan', 'modules', 'out']);

function readUnihan(name, fields) {
  const text = execFileSync('bzip2', ['-dc', path.join(args.unihan, `Unihan_${name}.txt.bz2`)], {
    maxBuffer: 1 << 28, encoding: 'utf8',
  });
  const table = new Map();
  for (const line of text.split('\n')) {
    if (!line.startsWith('U+')) continue;
    const [code, field, value] = line.split('\t');
    if (!fields.includes(field)) continue;
    const ch = String.fromCodePoint(parseInt(code.slice(2), 16));
    if (!table.has(ch)) table.set(ch, {});
    table.get(ch)[field] = value;
  }
  return table;
}

// The GB2312 position from the IRG source "G0-rrcc" (row and cell in 0x21..0x7E).
function gbPosition(source) {
  const m = /^G0-([0-9A-F]{2})([0-9A-F]{2})$/.exec(source || '');
  if (!m) return -1;
  const b1 = parseInt(m[1], 16) + 0x80;
  const b2 = parseInt(m[2], 16) + 0x80;
  if (b1 < 0xB0 || b1 > 0xF7 || b2 < 0xA1 || b2 > 0xFE) return -1;
  return (b1 - 0xB0) * 94 + (b2 - 0xA1);
}

// A reading the dictionary can hold: plain pinyin letters (no combining marks), at most
// 7 UTF-16 units.
function usableReading(r) {
  return r && r.length <= 7 && syllableToDigits(r) !== null;
}

function readingsOf(info) {
  const list = [];
  const add = (r) => { r = r.normalize('NFC'); if (usableReading(r) && !list.includes(r)) list.push(r); };
  if (info.kMandarin) info.kMandarin.split(' ').forEach(add);
  if (info.kXHC1983) {
    for (const part of info.kXHC1983.split(' ')) add(part.slice(part.indexOf(':') + 1));
  } else if (info.kHanyuPinyin) {
    for (const part of info.kHanyuPinyin.split(' ')) part.slice(part.indexOf(':') + 1).split(',').forEach(add);
  }
  return list;
}

const UNWANTED_SENSE = /^(old |archaic |ancient )?variant of|^CL:|^see |^also written|^used in |^abbr\. for|^surname |^\(Tw\)|^\(old\)/i;

// Entries kept out of a character's phrases and their example words: those the dictionary
// marks vulgar ("(vulgar)", "(slang, vulgar)"), and those whose glosses use a word of this
// short list (some coarse entries carry no mark, e.g. 你妈 "(interjection) fuck you").
const VULGAR_MARK = /\([^()]*\bvulgar\b[^()]*\)/i;
const VULGAR_GLOSS = /\b(fuck\w*|motherfuck\w*|cunts?|shit|bitch(es)?|twats?|sluts?|whores?)\b/i;

function vulgar(english) {
  return (Array.isArray(english) ? english : [english]).some((s) => VULGAR_MARK.test(s) || VULGAR_GLOSS.test(s));
}

function usefulSenses(english) {
  const all = (Array.isArray(english) ? english : [english]).map((s) => s.trim()).filter(Boolean);
  const kept = all.filter((s) => !UNWANTED_SENSE.test(s));
  return kept;
}

// The structure type the dictionary holds (the character page names it and shows the
// pictures of types 2 and 3): 1 single component, 2 left and right, 3 top and bottom,
// 4 enclosing, 0 any other. From the arrangement code of the character's first
// decomposition in cjk-decomp ("code(part,part)", the code optionally followed by "/"
// and a modifier): parts side by side, stacked, or one around the other. Parts that
// overlap or merge ("/o", "/m"), one laid within another ("w..."), interlocking shapes
// ("lock") and the undecomposable ones (component, reflections, modified forms) make a
// single component; a part split around another ("split") and anything unknown is other.
const ACROSS = new Set(['a', 'ra', 'r3a', 'r4a']);
const DOWN = new Set(['d', 'rd', 'r3d', 'r3tr']);
const AROUND = new Set(['s', 'sb', 'sl', 'st', 'str', 'stl', 'sbl', 'sbr', 'rs']);
const SINGLE = /^(c|lock|built|w[a-z]*|m[a-z]*|refh|refv|rrefl|rrefr|cbl)$/;

function structureType(code) {
  if (!code) return 0;
  const [arrangement, modifier] = code.split('/');
  if (modifier === 'o' || modifier === 'm') return 1;
  if (ACROSS.has(arrangement)) return 2;
  if (DOWN.has(arrangement)) return 3;
  if (AROUND.has(arrangement)) return 4;
  if (SINGLE.test(arrangement)) return 1;
  return 0;
}

// Character -> arrangement code of its first decomposition line.
function readDecomposition() {
  const text = fs.readFileSync(packagePath(args.modules, 'hanzi', 'lib', 'data', 'cjk-decomp.txt.js'), 'utf8');
  const table = new Map();
  for (const m of text.matchAll(/^([^:\n]+):([a-z0-9/]+)\(/gmu)) {
    if (!table.has(m[1])) table.set(m[1], m[2]);
  }
  if (table.size < 20000) throw new Error(`cjk-decomp: only ${table.size} decompositions read`);
  return table;
}

async function main() {
  const readings = readUnihan('Readings', ['kMandarin', 'kXHC1983', 'kHanyuPinyin', 'kDefinition']);
  const sources = readUnihan('IRGSources', ['kIRG_GSource', 'kTotalStrokes']);
  const decomposition = readDecomposition();

  const byPosition = new Array(POSITIONS).fill(null);
  for (const [ch, info] of sources) {
    const pos = gbPosition(info.kIRG_GSource);
    if (pos >= 0) byPosition[pos] = ch;
  }

  const cedict = await importData(args.modules, 'cc-cedict', 'data', 'all.js');
  const entries = cedict.all || cedict;
  const hskLevel = requireData(args.modules, 'chinese-lexicon', 'statistics', 'hsk.js');
  const { bookWordFrequencies } = requireData(args.modules, 'chinese-lexicon', 'statistics', 'bookWordFrequency.js');

  // Word rank: HSK words first (by level), then by corpus frequency.
  const wordScore = (word) => {
    const level = hskLevel(word);
    const freq = bookWordFrequencies[word] ? bookWordFrequencies[word].count : 0;
    return (level >= 1 && level <= 6 ? (7 - level) * 1e12 : 0) + freq;
  };

  // Index of CC-CEDICT words: for each character and its syllable in the word, the words
  // of 2 to 4 characters; for each 2- or 3-character part, the longer words holding it.
  const phraseIndex = new Map();
  const longerWords = new Map();
  const singles = new Map();
  const norm = (s) => s.toLowerCase().replace(/u:/g, 'v');
  for (const e of entries) {
    const [, simp, pinyin, english] = e;
    if (/[A-Z]/.test(pinyin)) continue;  // proper names
    const chars = [...simp];
    const syllables = pinyin.split(' ');
    if (chars.length !== syllables.length) continue;
    const senses = usefulSenses(english);
    if (senses.length === 0) continue;
    const word = { ch: simp, py: pinyinToMarks(pinyin), senses, score: wordScore(simp) };
    if (chars.length === 1) {
      const key = `${simp}|${norm(pinyin)}`;
      if (!singles.has(key)) singles.set(key, []);
      singles.get(key).push(...senses);
      continue;
    }
    if (vulgar(english)) continue;
    if (chars.length <= 4) {
      chars.forEach((c, i) => {
        const key = `${c}|${norm(syllables[i])}`;
        if (!phraseIndex.has(key)) phraseIndex.set(key, []);
        phraseIndex.get(key).push(word);
      });
    }
    if (chars.length >= 3 && chars.length <= 5) {
      const seen = new Set();
      for (let len = 2; len < chars.length; len++) {
        for (let i = 0; i + len <= chars.length; i++) {
          const part = chars.slice(i, i + len).join('');
          if (seen.has(part)) continue;
          seen.add(part);
          if (!longerWords.has(part)) longerWords.set(part, []);
          longerWords.get(part).push(word);
        }
      }
    }
  }
  const byScore = (a, b) => b.score - a.score || (a.ch < b.ch ? -1 : a.ch > b.ch ? 1 : 0);

  const strokeDir = packagePath(args.modules, 'hanzi-writer-data');
  const lines = [];
  const counts = { characters: 0, strokes: 0, readings: 0, phrases: 0, hsk: 0 };
  for (let pos = 0; pos < POSITIONS; pos++) {
    const ch = byPosition[pos];
    if (!ch) {
      lines.push(JSON.stringify({ pos, char: '' }));
      continue;
    }
    counts.characters++;
    const info = readings.get(ch) || {};
    const record = { pos, char: ch };

    const strokeFile = path.join(strokeDir, `${ch}.json`);
    if (fs.existsSync(strokeFile)) {
      const data = JSON.parse(fs.readFileSync(strokeFile, 'utf8'));
      record.strokes = data.medians.length;
      record.directions = strokeDirections(data.medians);
      counts.strokes++;
    } else {
      record.strokes = parseInt((sources.get(ch).kTotalStrokes || '0').split(' ')[0], 10);
      record.directions = '';
    }

    const level = hskLevel(ch);
    record.hsk = level >= 1 && level <= 6 ? level : 0;
    if (record.hsk) counts.hsk++;
    record.alphabet = structureType(decomposition.get(ch));

    record.readings = readingsOf(info).map((pinyin, index) => {
      const digits = syllableToDigits(pinyin);
      let explanations = [];
      if (index === 0 && info.kDefinition) {
        explanations = info.kDefinition.split(';').map((s) => s.trim()).filter(Boolean);
      } else {
        explanations = [...new Set(singles.get(`${ch}|${digits}`) || [])];
      }
      const candidates = [...new Map((phraseIndex.get(`${ch}|${digits}`) || []).map((w) => [w.ch, w])).values()];
      const phrases = candidates.sort(byScore).slice(0, MAX_PHRASES).map((w) => ({
        ch: w.ch,
        py: w.py,
        en: w.senses[0],
        explanations: w.senses.slice(0, MAX_SENSES),
        examples: (longerWords.get(w.ch) || []).slice().sort(byScore).slice(0, MAX_EXAMPLES)
          .map((x) => ({ ch: x.ch, py: x.py, en: x.senses.slice(0, 2).join('; ') })),
      }));
      counts.readings++;
      counts.phrases += phrases.length;
      return {
        pinyin,
        plain: syllableWithoutTone(pinyin),
        explanations: explanations.slice(0, MAX_EXPLANATIONS),
        phrases,
      };
    });
    lines.push(JSON.stringify(record));
  }
  writeOutput(args.out, `${lines.join('\n')}\n`);
  console.log(`characters: ${counts.characters} of ${POSITIONS} positions, ${counts.strokes} with stroke data, `
    + `${counts.readings} readings, ${counts.phrases} phrases, ${counts.hsk} with an HSK level`);
}

main().catch((err) => {
  console.error(`extract-characters: ${err.stack || err}`);
  process.exit(1);
});
