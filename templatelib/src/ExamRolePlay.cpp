// Exam-choice lists (answers drawn at random, the correct ones always among them) and the
// capture of role-play lines.
#include <algorithm>
#include <atomic>
#include <vector>

#include "Random.h"
#include "GbkText.h"
#include "Render.h"
#include "TextHelpers.h"
#include "platform/SafeFormat.h"
#include "platform/TextCodec.h"

namespace {

// The place the last shuffle step moved a correct answer to, for every list of every
// object: the next step avoids it, so that consecutive questions differ.
std::atomic<int> g_lastShufflePlace{0};

}  // namespace

int CExamSystem::AddQuestion() {
  _tagExam_Question& question = m_questions.emplace_back();
  question.number = static_cast<int16_t>(m_questions.size() - 1);
  question.answerCount = 0;
  return static_cast<int>(m_questions.size());
}

int CExamSystem::AddAnswer(int question, const _tagExam_Answer_Item* answer) {
  if (!answer || question > GetQuestionCount()) return 0;
  _tagExam_Question* q = GetQuestion(question);
  if (q && q->answerCount < kExamAnswersPerQuestion) q->answers[q->answerCount++] = *answer;
  return 1;
}

_tagExam_Question* CExamSystem::GetQuestion(int index) {
  if (index < 0 || index >= GetQuestionCount()) return nullptr;
  return &m_questions[index];
}

void ZyTemplateRender::RenderExamList(CZyTemplate& t, Frame& f, const Tag& tag, std::string_view body) {
  const char* countText = t.GetAttriTagValue("count");
  if (!countText || !f.exam) return;
  int shown = formwyn::ReadDecimal(countText);
  if (f.answerCount > 0) shown = f.answerCount;
  const int questionIndex = f.exam->GetQuestionCount() - 1;
  if (questionIndex < 0) return;

  int position = 0;
  for (const ZyXmlElement* e = FirstOfBlock(f.element, tag.name); e; e = NextOfBlock(e), ++position) {
    _tagExam_Answer_Item answer{};
    std::string text;
    RenderLevel(t, body, e, false, position, f.depth + 1, nullptr, f.exam, &answer, text, f.Inner());
    if (text.empty()) continue;
    answer.text = std::move(text);
    f.exam->AddAnswer(questionIndex, &answer);
  }
  _tagExam_Question* question = f.exam->GetQuestion(questionIndex);
  if (!question) return;
  const int count = question->answerCount;

  // Drawing: the correct answers first, then others at random up to the number shown.
  formwyn::SeedRandom(formwyn::TickCount());
  std::vector<int> places;
  bool taken[kExamAnswersPerQuestion] = {};
  int withText = 0;
  for (int k = 0; k < count; ++k) {
    if (!question->answers[k].text.empty()) ++withText;
    if (question->answers[k].correct) {
      places.push_back(k);
      taken[k] = true;
    }
  }
  const int correct = static_cast<int>(places.size());
  if (correct == 0) return;
  shown = std::min(shown, withText);
  if (shown < 1) return;  // a count of 0, or one that is no number, shows nothing
  int untaken = static_cast<int>(std::count_if(question->answers, question->answers + count, [&](const auto& a) {
    return !taken[&a - question->answers] && !a.text.empty();
  }));
  while (static_cast<int>(places.size()) < shown && untaken > 0) {
    const int r = static_cast<int>(formwyn::NextRandom() % count);
    if (taken[r] || question->answers[r].text.empty()) continue;
    taken[r] = true;
    places.push_back(r);
    --untaken;
  }

  // Shuffle: each correct answer moves to a random place among those shown.
  formwyn::SeedRandom(formwyn::TickCount());
  for (int k = 0; k < correct; ++k) {
    int r = static_cast<int>(formwyn::NextRandom() % shown);
    while (shown != 1 && r == g_lastShufflePlace.load(std::memory_order_relaxed))
      r = static_cast<int>(formwyn::NextRandom() % shown);
    std::swap(places[r], places[k]);
    g_lastShufflePlace.store(r, std::memory_order_relaxed);
  }

  // Printing: the answer text is a pattern (it comes from course data) filled with the
  // question number and the letter of its place.
  const int number = f.index - 1;
  for (int k = 0; k < shown; ++k) {
    _tagExam_Answer_Item& a = question->answers[places[k]];
    a.displayPosition = static_cast<uint8_t>(k);
    a.drawn = 1;
    std::string text = platform::FormatNarrow(a.text, number, 'A' + k, number, number);
    formwyn::TruncateGbk(text, 511);
    f.out.append(text);
  }
}

void ZyTemplateRender::RenderTrueAnswer(CZyTemplate& t, Frame& f, const Tag& tag) {
  if (t.IsAttriTagTrue("errortag")) {
    f.out.append(f.answer && f.answer->correct ? "hidden" : "errorchose");
  } else if (ElementValue(t, f, tag.name, false).find("true") != std::string::npos) {
    f.out.append("ISTRUEANSWER");
    if (f.answer) f.answer->correct = 1;
  } else {
    f.out.append("hidden");
    if (f.answer) f.answer->correct = 0;
  }
  f.emptyMark = 0;
}

void ZyTemplateRender::CaptureRolePlay(CZyTemplate& t, Frame& f, const std::string& value) {
  _Dict_Explain_RolePlay_Item& line = t.m_CurRolePlay;
  if (t.IsAttriTagTrue("rolepy")) platform::CopyGbkToField(line.pinyin, sizeof line.pinyin, value);
  else if (t.IsAttriTagTrue("sndendpos")) platform::CopyGbkToField(line.soundEnd, sizeof line.soundEnd, value);
  else if (t.IsAttriTagTrue("sndpos")) platform::CopyGbkToField(line.soundStart, sizeof line.soundStart, value);
  else if (t.IsAttriTagTrue("rolech")) platform::CopyGbkToField(line.chinese, sizeof line.chinese, value);
  else if (t.IsAttriTagTrue("roleeng")) platform::CopyGbkToField(line.english, sizeof line.english, value);
  if (!line.pinyin[0] || !line.chinese[0] || !line.english[0]) return;

  auto* copy = new _Dict_Explain_RolePlay_Item(line);
  copy->highlighted = 0;
  copy->next = nullptr;
  // The tail is looked for once a Parse (the list may hold the lines of earlier ones),
  // not once a line.
  Shared& shared = *f.scope.shared;
  if (!shared.rolePlayTail || shared.rolePlayHead != t.m_pRolePlayList) {
    shared.rolePlayTail = &t.m_pRolePlayList;
    while (*shared.rolePlayTail) shared.rolePlayTail = &(*shared.rolePlayTail)->next;
  }
  *shared.rolePlayTail = copy;
  shared.rolePlayTail = &copy->next;
  shared.rolePlayHead = t.m_pRolePlayList;
  line = _Dict_Explain_RolePlay_Item{};
}
