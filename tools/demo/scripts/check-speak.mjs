// Checks that the speech tool writes the very samples of the espeak-ng command: speaks
// every text of the demo recordings both ways, with `espeak-ng -v VOICE -s RATE -w`, one
// process per text, and with the tool in --jobs batches, and compares the WAV files' format
// and data chunks (the command's header may carry placeholder sizes). A developer's check,
// run by hand when the tool, espeak-ng or the voice changes:
//
//   node check-speak.mjs --characters FILE --courses DIR --speak TOOL --work DIR [--jobs N]
//
// Prints the figures and exits 1 when any recording differs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from './common.mjs';
import { run, VOICE, RATE, spokenTexts, speakBatch, batches, readWave } from './speech.mjs';

const args = parseArgs(process.argv.slice(2), ['characters', 'courses', 'speak', 'work']);
const jobs = Math.max(1, Number(args.jobs) || os.availableParallelism());

async function main() {
  const { syllables, texts } = spokenTexts(args.characters, args.courses);
  const spoken = [...new Set([...syllables.values(), ...texts.values()])];
  const byCommand = path.join(args.work, 'command');
  const byTool = path.join(args.work, 'tool');
  for (const dir of [byCommand, byTool]) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
  }
  const items = spoken.map((text, i) => ({ spoken: text, wav: path.join(byTool, `${i}.wav`),
    reference: path.join(byCommand, `${i}.wav`) }));

  let started = Date.now();
  await Promise.all(batches(items, jobs).map(async (batch) => {
    for (const t of batch) await run('espeak-ng', ['-v', VOICE, '-s', String(RATE), '-w', t.reference, t.spoken]);
  }));
  const commandSeconds = (Date.now() - started) / 1000;
  started = Date.now();
  await Promise.all(batches(items, jobs).map((batch, i) => speakBatch(args.speak, path.join(args.work, `${i}.list`), batch)));
  const toolSeconds = (Date.now() - started) / 1000;

  let same = 0;
  let seconds = 0;
  const differing = [];
  for (const t of items) {
    const a = readWave(t.reference);
    const b = readWave(t.wav);
    if (a.rate === b.rate && a.channels === b.channels && a.bits === b.bits && a.data.equals(b.data)) {
      same++;
      seconds += b.data.length / 2 / b.rate;
    } else {
      differing.push(`"${t.spoken}": command ${a.rate} Hz ${a.data.length} bytes, tool ${b.rate} Hz ${b.data.length} bytes`);
    }
  }
  console.log(`${items.length} texts (${syllables.size} syllables, ${texts.size} course texts): ${same} identical `
    + `(${(seconds / 60).toFixed(1)} minutes of speech), ${differing.length} differing; `
    + `command ${commandSeconds.toFixed(1)} s, tool ${toolSeconds.toFixed(1)} s with ${jobs} jobs`);
  for (const d of differing.slice(0, 20)) console.log(`  differs: ${d}`);
  if (differing.length) process.exit(1);
}

main().catch((err) => {
  console.error(`check-speak: ${err.stack || err}`);
  process.exit(1);
});
