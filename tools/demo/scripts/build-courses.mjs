// Turns the course sources into what the demo builder writes: the course-sort nodes of
// every category (the character courses' groups computed from the dictionary), the
// course files with each item's page XML (sentence times from the recordings) and the
// recordings the pages name, and the interface texts that the sort nodes name by id.
// Items marked with a package go into course files of that data package instead of the
// demo folder.
//
//   node build-courses.mjs --courses DIR --characters FILE --sounds FILE
//                          --out FILE --strings FILE
import fs from 'node:fs';
import { parseArgs, writeOutput } from './common.mjs';
import { loadCourses, soundName, lessonSoundName, itemSentences } from './courses.mjs';

const args = parseArgs(process.argv.slice(2), ['courses', 'characters', 'sounds', 'out', 'strings']);
const COMMON_POSITIONS = 3756;  // positions 0..3755 are the dictionary's level 1

const strings = new Map();
function text(s) {
  const id = parseInt(s.id, 16);
  const known = strings.get(id);
  if (known && (known.en !== s.en || known.zh !== s.zh)) throw new Error(`text ${s.id} has two values`);
  strings.set(id, { en: s.en, zh: s.zh });
  return id;
}

// Page XML as the content template reads it: a title, a description, the item's whole
// recording and one SentenceList per sentence with its seconds in that recording. Texts
// stand unescaped (the sources hold no markup characters), one element a line. Dialogue
// roles and the example sentences of words ride along for templates that show them.
function xml(lines) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Root>\n${lines.join('')}</Root>\n`;
}
const el = (name, value) => `<${name}>${value}</${name}>\n`;

// The page of an item and the names of the recordings it uses.
function itemPage(c, item, index, lessons) {
  const name = lessonSoundName(c.id, index);
  const lesson = lessons.get(name);
  const sentences = itemSentences(item);
  if (!lesson || lesson.lines.length !== sentences.length) throw new Error(`${name}: no recording`);
  // A description given alike in both languages is shown once.
  const description = [...new Set([item.description, item.descriptionEng].filter(Boolean))].join(' ');
  const out = [el('Title', `${item.name} ${item.secondName}`), el('Description', description), el('Sound', name)];
  const sounds = [name];
  sentences.forEach((s, i) => {
    out.push('<SentenceList>\n', el('Pinyin', s.py), el('Chinese', s.ch), el('English', s.en),
      el('Start', lesson.lines[i][0]), el('End', lesson.lines[i][1]));
    sounds.push(soundName(s.ch));
    if (s.role) out.push(el('Role', s.role), el('RoleEng', item.roles[s.role]));
    if (s.example) {
      out.push(el('Example', s.example.ch), el('ExamplePinyin', s.example.py), el('ExampleEnglish', s.example.en));
      sounds.push(soundName(s.example.ch));
    }
    out.push('</SentenceList>\n');
  });
  return { content: xml(out), sounds };
}

function sortNode(c, s) {
  return {
    number: s.number,
    order: s.order,
    id: c.id * 10,
    kind: s.kind,
    parent: s.parent || 0,
    nameId: text(s.title),
    name: '',  // the program takes this text as the path of the node's picture: none
    secondName: s.title.en,
    descriptionId: s.note ? text(s.note) : 0,
  };
}

// The character courses of a category: one kind-6 node per non-empty group. A node's
// order is its group key: level x 100 + strokes, or 1000 + HSK level.
function characterGroups(c, group, characters) {
  const keys = new Set();
  for (const ch of characters) {
    if (!ch.char || !ch.strokes || !(ch.readings || []).length) continue;
    if (group.rule === 'strokes') {
      const level = ch.pos < COMMON_POSITIONS ? 1 : 2;
      if (level === group.level) keys.add(ch.strokes);
    } else if (group.rule === 'hsk') {
      if (ch.hsk) keys.add(ch.hsk);
    } else {
      throw new Error(`category ${c.id}: unknown group rule ${group.rule}`);
    }
  }
  const base = parseInt(group.title.id, 16);
  return [...keys].sort((a, b) => a - b).map((n, i) => {
    const title = n === 1 && group.title.one ? group.title.one : group.title;
    const node = {
      number: group.firstNumber + i,
      order: group.rule === 'strokes' ? group.level * 100 + n : 1000 + n,
      id: c.id * 10,
      kind: 6,
      parent: group.parent,
      nameId: text({ id: `0x${(base + n).toString(16)}`, en: title.en.replace('%d', n), zh: title.zh.replace('%d', n) }),
      name: '',
      secondName: title.en.replace('%d', n),
      descriptionId: 0,
    };
    if (group.rule === 'strokes' && n > 99) throw new Error(`category ${c.id}: ${n} strokes do not fit a group key`);
    return node;
  });
}

function main() {
  const categories = loadCourses(args.courses);
  const characters = fs.readFileSync(args.characters, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  const sounds = JSON.parse(fs.readFileSync(args.sounds, 'utf8'));
  const lessons = new Map(sounds.lessons.map((l) => [l.name, l]));

  const sorts = [];
  const courses = [];
  for (const c of categories) {
    for (const s of c.sorts) sorts.push(sortNode(c, s));
    for (const g of c.characterGroups) sorts.push(...characterGroups(c, g, characters));
    // Items of a package go into a course file of their own, carried by that package.
    const files = new Map();
    const perSort = new Map();
    c.items.forEach((item, i) => {
      const courseType = item.sort || 0;
      perSort.set(courseType, (perSort.get(courseType) || 0) + 1);
      const page = itemPage(c, item, i, lessons);
      const pkg = item.package || '';
      if (!files.has(pkg)) {
        files.set(pkg, { id: c.id, file: c.file + pkg, package: pkg, description: c.description, items: [], sounds: [] });
      }
      const file = files.get(pkg);
      file.items.push({
        name: item.name,
        secondName: item.secondName,
        description: item.description || '',
        descriptionEng: item.descriptionEng || '',
        courseType,
        itemNumber: perSort.get(courseType),
        content: page.content,
        picture: item.picture || '',
        template: item.template || '',
      });
      for (const sound of page.sounds) if (!file.sounds.includes(sound)) file.sounds.push(sound);
    });
    courses.push(...files.values());
  }
  const numbers = new Set();
  for (const s of sorts) {
    if (numbers.has(s.number)) throw new Error(`sort number ${s.number} is used twice`);
    numbers.add(s.number);
  }

  writeOutput(args.out, `${JSON.stringify({ sorts, courses }, null, 1)}\n`);
  const tsv = [...strings].sort((a, b) => a[0] - b[0])
    .map(([id, s]) => `0x${id.toString(16).padStart(8, '0')}\t${s.en}\t${s.zh}`);
  writeOutput(args.strings, `# id\tEnglish\tChinese: titles and descriptions of the demo course sorts\n${tsv.join('\n')}\n`);
  console.log(`courses: ${courses.length} course files, ${sorts.length} course-sort nodes, ${strings.size} texts`);
}

try {
  main();
} catch (err) {
  console.error(`build-courses: ${err.stack || err}`);
  process.exit(1);
}
