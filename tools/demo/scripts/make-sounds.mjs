// Speaks the demo recordings with espeak-ng (voice "cmn-latn-pinyin") and encodes them as
// Ogg Vorbis: one per syllable and tone that the dictionary's readings use, one per word,
// sentence and line of the courses, and one per course item holding all the sentences its
// page lists one after another. Writes a manifest of names, files and line positions.
//
// Incremental: every recording is kept in the cache folder under a digest of what was
// spoken and how, so a second run only speaks what is new. What is new is split into
// --jobs batches that run at once, each spoken by one run of the speech tool --speak
// (morlune-demo-speak: espeak-ng's own samples, without a process start per text) and
// encoded by one run of oggenc.
//
// The recordings are also laid out for the sound-package writer, which takes a sound's
// name from its file name: --stage DIR gets syllables/NAME.ogg and courses/NAME.ogg,
// links to the cache.
//
//   node make-sounds.mjs --characters FILE --courses DIR --cache DIR --stage DIR --out FILE
//                        --speak TOOL [--jobs N]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { parseArgs, writeOutput } from './common.mjs';
import { soundName, lessonSoundName, itemSentences } from './courses.mjs';
import { run, VOICE, RATE, spokenTexts, speakBatch, batches, readWave } from './speech.mjs';

const OGG_QUALITY = '2';   // mono speech at 22,050 Hz: about 5 KB a syllable
const LINE_GAP = 0.25;     // seconds of silence at least after each line of a lesson
const SETTINGS = `${VOICE}|${RATE}|${OGG_QUALITY}|1`;

const args = parseArgs(process.argv.slice(2), ['characters', 'courses', 'cache', 'stage', 'out', 'speak']);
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

// A recording to speak into <cache>/<digest>.ogg (keeping the .wav when asked), unless
// the cache has it.
function speakTask(spoken, keepWave) {
  const base = path.join(args.cache, digest(spoken));
  if (fs.existsSync(`${base}.ogg`) && (!keepWave || fs.existsSync(`${base}.wav`))) return null;
  return { spoken, keepWave, base, wav: `${base}.tmp.wav` };
}

// Speaks and encodes one batch; oggenc names each output after its input (NAME.tmp.ogg).
async function speakAndEncode(tasks, list, counter) {
  await speakBatch(args.speak, list, tasks);
  await run('oggenc', ['-Q', '-q', OGG_QUALITY, ...tasks.map((t) => t.wav)]);
  for (const t of tasks) {
    await replaceFile(`${t.base}.tmp.ogg`, `${t.base}.ogg`);
    if (t.keepWave) await replaceFile(t.wav, `${t.base}.wav`);
    else await fs.promises.unlink(t.wav);
    counter.spoken++;
  }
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
  const { syllables, categories, texts } = spokenTexts(args.characters, args.courses);

  const counter = { spoken: 0 };
  const speakTasks = new Map();  // by what is spoken: each is spoken once
  for (const spoken of syllables.values()) speakTasks.set(spoken, false);
  for (const spoken of texts.values()) speakTasks.set(spoken, true);
  const todo = [...speakTasks].map(([spoken, keepWave]) => speakTask(spoken, keepWave)).filter(Boolean);
  await Promise.all(batches(todo, jobs).map((tasks, i) =>
    speakAndEncode(tasks, path.join(args.cache, `batch${i}.tmp${process.pid}.list`), counter)));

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
