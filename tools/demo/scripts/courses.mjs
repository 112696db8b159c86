// Reads and checks the hand-written course sources (courses/*.json beside the scripts):
// one file per course category with its course-sort nodes and, for lesson categories,
// the course items. Shared by the sound step (what to speak) and the course step (what
// to write).
import fs from 'node:fs';
import path from 'node:path';

// Punctuation that the program drops from a text before it looks a sound up by name: the
// two-byte Chinese marks and the single-byte ASCII marks of its speak operation.
const CHINESE_PUNCTUATION = '？！；，。“”：∶\u3000、（）《》＠＃＄％＾＆＊…';
const ASCII_PUNCTUATION = '?!;,.: \\()<>@$%^&*';

// The name under which the sound of a Chinese text is stored: the text without its
// punctuation. The program builds its look-up key from GBK bytes; for a text of Chinese
// characters and the marks above that key is exactly the text without the marks, so the
// sources are held to that (no Latin letters or digits in Chinese texts).
export function soundName(chinese) {
  let name = '';
  for (const ch of chinese) {
    if (CHINESE_PUNCTUATION.includes(ch) || ASCII_PUNCTUATION.includes(ch)) continue;
    const code = ch.codePointAt(0);
    if (code < 0x4E00 || code > 0x9FFF) {
      throw new Error(`"${chinese}": only Chinese characters and ${CHINESE_PUNCTUATION} may stand in a Chinese text`);
    }
    name += ch;
  }
  if (!name) throw new Error(`"${chinese}": no characters to name a sound by`);
  return name;
}

function need(cond, what) {
  if (!cond) throw new Error(what);
}

// Pinyin as the pages carry it in GBK: the tone-marked letters of GB2312 are lower case
// only, so a marked vowel cannot begin a capitalised word.
const PINYIN = /^[A-Za-zāáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜü ,.!?:;'-]+$/;

function checkText(t, where) {
  need(t && typeof t.ch === 'string' && typeof t.py === 'string' && typeof t.en === 'string',
    `${where}: needs "ch", "py" and "en"`);
  for (const field of ['ch', 'py', 'en']) need(!/[<>&]/.test(t[field]), `${where}: "<", ">" and "&" cannot stand in page texts`);
  need(PINYIN.test(t.py), `${where}: "${t.py}" holds letters that GBK cannot carry`);
  need(/^[\x20-\x7e]+$/.test(t.en), `${where}: English texts are plain ASCII`);
  soundName(t.ch);
}

function checkString(s, where) {
  need(s && /^0x[0-9a-fA-F]+$/.test(s.id) && s.en && s.zh, `${where}: a text needs "id" (0x...), "en" and "zh"`);
}

// Every category file, checked, in category-id order.
export function loadCourses(dir) {
  const categories = [];
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json')).sort()) {
    const where = path.join(dir, file);
    const c = JSON.parse(fs.readFileSync(where, 'utf8'));
    need(Number.isInteger(c.id) && c.id >= 5031 && c.id <= 5070, `${where}: "id" must be a course category 5031-5070`);
    need(Array.isArray(c.sorts), `${where}: needs "sorts"`);
    for (const s of c.sorts) {
      need(Number.isInteger(s.number) && Number.isInteger(s.order) && Number.isInteger(s.kind), `${where}: a sort needs number, order, kind`);
      checkString(s.title, where);
      if (s.note) checkString(s.note, where);
    }
    c.items = c.items || [];
    c.characterGroups = c.characterGroups || [];
    if (c.items.length) need(/^[a-z0-9]+$/.test(c.file || ''), `${where}: a course with items needs a plain "file" name`);
    c.items.forEach((item, i) => {
      const at = `${where} item ${i + 1}`;
      // An item without a sort stands directly under the category's root.
      need(item.sort === undefined || c.sorts.some((s) => s.number === item.sort), `${at}: "sort" names no sort of this file`);
      need(item.name && item.secondName && /^[A-Za-z0-9 ,'-]+$/.test(item.secondName),
        `${at}: needs "name" and a plain English "secondName" (it becomes part of a file name)`);
      if (item.kind === 'dialogue' || item.kind === 'text') {
        need(item.lines && item.lines.length, `${at}: needs "lines"`);
        item.lines.forEach((l, j) => {
          checkText(l, `${at} line ${j + 1}`);
          if (item.kind === 'dialogue') need(item.roles && item.roles[l.role], `${at} line ${j + 1}: unknown role`);
        });
      } else if (item.kind === 'words') {
        need(item.words && item.words.length, `${at}: needs "words"`);
        item.words.forEach((w, j) => { checkText(w, `${at} word ${j + 1}`); checkText(w.example, `${at} word ${j + 1} example`); });
      } else if (item.kind === 'page') {
        need(item.paragraphs && item.paragraphs.length, `${at}: needs "paragraphs"`);
        item.paragraphs.forEach((p, j) => checkText(p, `${at} paragraph ${j + 1}`));
      } else {
        throw new Error(`${at}: unknown kind "${item.kind}"`);
      }
      need(item.package === undefined || /^[a-z0-9]+$/.test(item.package), `${at}: "package" must be a plain name`);
      // Pages reach pictures only in "Temp" of the program folder, where the build puts them.
      need(item.picture === undefined || /^Temp\/[A-Za-z0-9-]+\.png$/.test(item.picture),
        `${at}: "picture" must name a PNG file in Temp/`);
      need(item.template === undefined || /^[A-Za-z0-9_]+\.HTML$/.test(item.template),
        `${at}: "template" must name a page of the page store`);
    });
    categories.push(c);
  }
  categories.sort((a, b) => a.id - b.id);
  const numbers = new Set();
  for (const c of categories) {
    for (const s of c.sorts) {
      need(!numbers.has(s.number), `sort number ${s.number} is used twice`);
      numbers.add(s.number);
    }
  }
  return categories;
}

// The name of an item's whole recording (all its sentences one after another).
export function lessonSoundName(courseId, itemIndex) {
  return `lesson${courseId}_${itemIndex + 1}`;
}

// The sentences a page lists, one recording each: a lesson's lines, a word list's
// words, a page's paragraphs.
export function itemSentences(item) {
  return item.lines || item.words || item.paragraphs;
}

// Every Chinese text of the courses that gets a recording: [name, pinyin to speak].
export function courseTexts(categories) {
  const texts = new Map();
  const add = (t) => { const name = soundName(t.ch); if (!texts.has(name)) texts.set(name, t.py); };
  for (const c of categories) {
    for (const item of c.items) {
      (item.lines || []).forEach(add);
      (item.paragraphs || []).forEach(add);
      for (const w of item.words || []) { add(w); add(w.example); }
    }
  }
  return texts;
}
