// Speaks the demo recordings with espeak-ng (voice "cmn-latn-pinyin") and encodes them as
// Ogg Vorbis: one per syllable and tone that the dictionary's readings use, one per word,
// sentence and line of the courses, and one per course item holding all the sentences its
// page lists one after another. Writes a manifest of names, files and line positions.
//
// Incremental: every recording is kept in the cache folder under a digest of what was
// spoken and how, so a second run only speaks what is new; the work runs on --jobs
// processes at once.
//
// The recordings are also laid out for the sound-package writer, which takes a sound's
// name from its file name: --stage DIR gets syllables/NAME.ogg and courses/NAME.ogg,
// links to the cache.
//
//   node make-sounds.mjs --characters FILE --courses DIR --cache DIR --stage DIR --out FILE
//                        [--jobs N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { parseArgs, writeOutput, syllableToDigits } from './common.mjs';
import { loadCourses, courseTexts, soundName, lessonSoundName, itemSentences } from './courses.mjs';

const run = promisify(execFile);
const VOICE = 'cmn-latn-pinyin';
const RATE = 140;          // words a minute: a little slower than the voice's default
const OGG_QUALITY = '2';   // mono speech at 22,050 Hz: about 5 KB a syllable
const LINE_GAP = 0.25;     // seconds of silence at least after each line of a lesson
const SETTINGS = `${VOICE}|${RATE}|${OGG_QUALITY}|1`;

const args = parseArgs(process.argv.slice(2), ['characters', 'courses', 'cache', 'stage', 'out']);
const jobs = Math.max(1, Number(args.jobs) || os.availableParallelism());
fs.mkdirSync(args.cache, { recursive: true });

const digest = (text) => crypto.createHash('sha1').update(`${SETTINGS}|${text}`).digest('hex');

// Runs the tasks with at most `jobs` of them at once; the first failure fails the run.
async function pool(tasks) {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) await tasks[next++]();
  };
  await Promise.all(Array.from({ length: Math.min(jobs, tasks.length) }, worker));
}

async function replaceFile(tmp, file) {
  await fs.promises.rename(tmp, file);
}

// Speaks `spoken` into <cache>/<digest>.ogg (and keeps the .wav when asked).
function speakTask(spoken, keepWave, counter) {
  const base = path.join(args.cache, digest(spoken));
  return async () => {
    if (fs.existsSync(`${base}.ogg`) && (!keepWave || fs.existsSync(`${base}.wav`))) return;
    const tmpWav = `${base}.tmp.wav`;
    const tmpOgg = `${base}.tmp.ogg`;
    await run('espeak-ng', ['-v', VOICE, '-s', String(RATE), '-w', tmpWav, spoken]);
    await run('oggenc', ['-Q', '-q', OGG_QUALITY, '-o', tmpOgg, tmpWav]);
    await replaceFile(tmpOgg, `${base}.ogg`);
    if (keepWave) await replaceFile(tmpWav, `${base}.wav`);
    else await fs.promises.unlink(tmpWav);
    counter.spoken++;
  };
}

// The PCM data of a WAV file written by espeak-ng (16-bit mono).
function readWave(file) {
  const buf = fs.readFileSync(file);
  if (buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WAVE') {
    throw new Error(`${file}: not a WAV file`);
  }
  let at = 12;
  let format = null;
  while (at + 8 <= buf.length) {
    const id = buf.toString('ascii', at, at + 4);
    const size = buf.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      format = { channels: buf.readUInt16LE(at + 10), rate: buf.readUInt32LE(at + 12), bits: buf.readUInt16LE(at + 22) };
    } else if (id === 'data') {
      if (!format || format.channels !== 1 || format.bits !== 16) throw new Error(`${file}: expected 16-bit mono`);
      return { rate: format.rate, data: buf.subarray(at + 8, Math.min(buf.length, at + 8 + size)) };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

function waveFile(rate, data) {
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'ascii');
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8, 'ascii');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'ascii');
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// An item's recording: its sentences one after another, each starting on a whole second
// (the player reports its position in whole seconds, and the pages highlight a line by
// that position). Returns the name, the file and each line's start and end second.
function lessonTask(name, lines, result, counter) {
  const parts = lines.map((spoken) => path.join(args.cache, `${digest(spoken)}.wav`));
  const base = path.join(args.cache, digest(`lesson:${parts.map((p) => path.basename(p)).join(',')}`));
  return async () => {
    const waves = parts.map(readWave);
    const rate = waves[0].rate;
    const positions = [];
    const chunks = [];
    let second = 0;
    for (const w of waves) {
      if (w.rate !== rate) throw new Error(`${name}: lines of different sample rates`);
      const seconds = Math.ceil(w.data.length / 2 / rate + LINE_GAP);
      const slot = Buffer.alloc(seconds * rate * 2);
      w.data.copy(slot);
      chunks.push(slot);
      positions.push([second, second + seconds]);
      second += seconds;
    }
    if (!fs.existsSync(`${base}.ogg`)) {
      const tmpWav = `${base}.tmp.wav`;
      const tmpOgg = `${base}.tmp.ogg`;
      await fs.promises.writeFile(tmpWav, waveFile(rate, Buffer.concat(chunks)));
      await run('oggenc', ['-Q', '-q', OGG_QUALITY, '-o', tmpOgg, tmpWav]);
      await fs.promises.unlink(tmpWav);
      await replaceFile(tmpOgg, `${base}.ogg`);
      counter.spoken++;
    }
    result.push({ name, file: `${base}.ogg`, lines: positions });
  };
}

// Lays out NAME.ogg links in a fresh folder, so that no sound of an earlier run stays.
function stage(folder, sounds) {
  const dir = path.join(args.stage, folder);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const s of sounds) {
    if (s.name.includes('/') || s.name.includes('.')) throw new Error(`"${s.name}" cannot name a sound file`);
    fs.symlinkSync(s.file, path.join(dir, `${s.name}.ogg`));
    s.staged = path.join(dir, `${s.name}.ogg`);
  }
}

async function main() {
  const syllables = new Map();
  for (const line of fs.readFileSync(args.characters, 'utf8').split('\n')) {
    if (!line) continue;
    for (const r of JSON.parse(line).readings || []) {
      if (!syllables.has(r.pinyin)) syllables.set(r.pinyin, syllableToDigits(r.pinyin));
    }
  }
  const categories = loadCourses(args.courses);
  const texts = courseTexts(categories);

  const counter = { spoken: 0 };
  const speakTasks = [];
  for (const spoken of new Set(syllables.values())) speakTasks.push(speakTask(spoken, false, counter));
  for (const spoken of new Set(texts.values())) speakTasks.push(speakTask(spoken, true, counter));
  await pool(speakTasks);

  const lessons = [];
  const lessonTasks = [];
  for (const c of categories) {
    c.items.forEach((item, i) => {
      const sentences = itemSentences(item).map((l) => texts.get(soundName(l.ch)));
      lessonTasks.push(lessonTask(lessonSoundName(c.id, i), sentences, lessons, counter));
    });
  }
  await pool(lessonTasks);
  lessons.sort((a, b) => (a.name < b.name ? -1 : 1));

  const file = (spoken) => path.join(args.cache, `${digest(spoken)}.ogg`);
  const manifest = {
    syllables: [...syllables].map(([name, spoken]) => ({ name, file: file(spoken) })),
    texts: [...texts].map(([name, spoken]) => ({ name, file: file(spoken) })),
    lessons,
  };
  stage('syllables', manifest.syllables);
  stage('courses', [...manifest.texts, ...lessons]);
  writeOutput(args.out, `${JSON.stringify(manifest, null, 1)}\n`);
  console.log(`sounds: ${manifest.syllables.length} syllables, ${manifest.texts.length} course texts, `
    + `${lessons.length} lessons; ${counter.spoken} newly spoken with ${jobs} jobs`);
}

main().catch((err) => {
  console.error(`make-sounds: ${err.stack || err}`);
  process.exit(1);
});
