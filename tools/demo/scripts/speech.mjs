// The speech of the demo recordings, shared by the sound step and the check of its speech
// tool: the voice and rate, what is spoken, running the speech tool on a batch, and
// reading the WAV files it writes.
import fs from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { syllableToDigits } from './common.mjs';
import { loadCourses, courseTexts } from './courses.mjs';

export const run = promisify(execFile);
export const VOICE = 'cmn-latn-pinyin';
export const RATE = 140;   // words a minute: a little slower than the voice's default

// What is spoken: each reading's syllable in tone digits (by its tone-marked spelling),
// the course categories, and their texts (by sound name).
export function spokenTexts(charactersFile, coursesDir) {
  const syllables = new Map();
  for (const line of fs.readFileSync(charactersFile, 'utf8').split('\n')) {
    if (!line) continue;
    for (const r of JSON.parse(line).readings || []) {
      if (!syllables.has(r.pinyin)) syllables.set(r.pinyin, syllableToDigits(r.pinyin));
    }
  }
  const categories = loadCourses(coursesDir);
  return { syllables, categories, texts: courseTexts(categories) };
}

// Speaks every { wav, spoken } of `batch` into its WAV file with one run of the speech
// tool `speak`; `list` is the tool's list file, removed afterwards.
export async function speakBatch(speak, list, batch) {
  fs.writeFileSync(list, batch.map((t) => `${t.wav}\t${t.spoken}\n`).join(''));
  try {
    await run(speak, ['--voice', VOICE, '--rate', String(RATE), list]);
  } finally {
    fs.rmSync(list, { force: true });
  }
}

// Splits `items` into at most `count` batches of about the same size, alternating, so that
// the long course texts at the end are shared out too.
export function batches(items, count) {
  const out = Array.from({ length: Math.min(count, items.length) }, () => []);
  items.forEach((item, i) => out[i % out.length].push(item));
  return out;
}

// The format and PCM data of a WAV file written by espeak-ng (16-bit mono).
export function readWave(file) {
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
      return { ...format, data: buf.subarray(at + 8, Math.min(buf.length, at + 8 + size)) };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}
