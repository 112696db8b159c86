// Turns the course sources into what the demo builder writes: the course-sort nodes of
// every category (the character courses' groups computed from the dictionary), the
// course files with each item's page XML (sentence times from the recordings), and the
// interface texts that the sort nodes name by id.
//
//   node build-courses.mjs --courses DIR --characters FILE --sounds FILE
//                          --out FILE --strings FILE
import fs from 'node:fs';
import { parseArgs, writeOutput } from './common.mjs';
import { loadCourses, soundName, lessonSoundName } from './courses.mjs';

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

// Page XML as the pages read it: element texts stand unescaped (the sources hold no
// markup characters), one element a line.
function xml(lines) {
  return `<?xml version="1.0" encoding="UTF-8"?>\n<Root>\n${lines.join('')}</Root>\n`;
}
const el = (name, value) => `<${name}>${value}</${name}>\n`;

function itemHead(item) {
  return [
    el('ResourceLink', 'Halvane.dll'),
    el('Title', item.name), el('TitleEng', item.secondName),
    el('Description', item.description || ''), el('DescriptionEng', item.descriptionEng || ''),
  ];
}

function lessonXml(c, item, index, lessons) {
  const name = lessonSoundName(c.id, index);
  const lesson = lessons.get(name);
  if (!lesson || lesson.lines.length !== item.lines.length) throw new Error(`${name}: no recording`);
  const out = itemHead(item);
  out.push(el('LessonType', item.kind), el('LessonSound', name));
  item.lines.forEach((l, i) => {
    out.push('<List>\n', el('Index', i + 1));
    if (item.kind === 'dialogue') out.push(el('Role', l.role), el('RoleEng', item.roles[l.role]));
    out.push(el('Chinese', l.ch), el('Pinyin', l.py), el('English', l.en), el('Sound', soundName(l.ch)),
      el('SndPos', lesson.lines[i][0]), el('SndEndPos', lesson.lines[i][1]), '</List>\n');
  });
  return xml(out);
}

function wordsXml(item) {
  const out = itemHead(item);
  item.words.forEach((w, i) => {
    out.push('<List>\n', el('Index', i + 1), el('Word', w.ch), el('Pinyin', w.py), el('English', w.en),
      el('Sound', soundName(w.ch)), el('Example', w.example.ch), el('ExamplePinyin', w.example.py),
      el('ExampleEnglish', w.example.en), el('ExampleSound', soundName(w.example.ch)), '</List>\n');
  });
  return xml(out);
}

function pageXml(item) {
  const out = itemHead(item);
  for (const p of item.paragraphs || []) {
    out.push('<Paragraph>\n', el('Chinese', p.ch), el('Pinyin', p.py), el('English', p.en),
      el('Sound', soundName(p.ch)), '</Paragraph>\n');
  }
  for (const link of item.links || []) {
    out.push('<Course>\n', el('CourseID', link.course), el('Chinese', link.ch), el('English', link.en), '</Course>\n');
  }
  return xml(out);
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
    if (!c.items.length) continue;
    const perSort = new Map();
    const items = c.items.map((item, i) => {
      const courseType = item.sort || 0;
      perSort.set(courseType, (perSort.get(courseType) || 0) + 1);
      let content;
      if (item.kind === 'words') content = wordsXml(item);
      else if (item.kind === 'page') content = pageXml(item);
      else content = lessonXml(c, item, i, lessons);
      return {
        name: item.name,
        secondName: item.secondName,
        description: item.description || '',
        descriptionEng: item.descriptionEng || '',
        courseType,
        itemNumber: perSort.get(courseType),
        content,
      };
    });
    courses.push({ id: c.id, file: c.file, description: c.description, items });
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
