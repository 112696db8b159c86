/*
 * Tests exam answer lists and role-play capture. Exam lists draw answers with a seed taken from
 * the tick count. The ExamLists fixture routes that tick through FakeTick, so each test can step
 * g_tick to get different, repeatable draws. QuestionPage and Question build the page and its
 * document, and PrintedAnswers reads each printed answer back with a regex. The role-play tests
 * check the linked list of captured lines and how many study records each element fetches.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Random.h"
#include "TemplateTestSupport.h"

namespace {

// The tick FakeTick reports; tests set it before each render to pick the draw.
uint32_t g_tick = 0;
uint32_t FakeTick() { return g_tick; }

// Pins the tick count the exam lists seed with, for the length of a test.
class ExamLists : public ::testing::Test {
 protected:
  void SetUp() override { formwyn::SetTickSource(FakeTick); }
  // The tick source is reset after every test, so the fake never outlives the fixture.
  void TearDown() override { formwyn::SetTickSource(nullptr); }
};

// Per the assertions below, the li class comes from ISTRUEANSWER, and name/value become "q" plus
// the question number and the answer letter. %COUNT% is the placeholder that QuestionPage fills
// in.
const char* kQuestionPage =
    "{{ZyTag:QLIST[[page:true;pagenum:10;]]}}<q>{{ZyTag:CNT[[answercnt:true;]]/}}"
    "{{ZyTag:ANSLIST[[examlist:true;count:%COUNT%;]]}}"
    "<li class='{{ZyTag:ISTRUEANSWER/}}' name='q%d' value='%c'>{{ZyTag:TEXT/}}</li>{{/ZyTag:ANSLIST}}"
    "</q>{{/ZyTag:QLIST}}";

std::string QuestionPage(const std::string& count) {
  std::string page = kQuestionPage;
  // 7 is the length of "%COUNT%", which is always present in kQuestionPage.
  page.replace(page.find("%COUNT%"), 7, count);
  return page;
}

// One question whose answers are named by `answers`: a "+" in front marks the right one.
std::string Question(const std::vector<std::string>& answers, const std::string& cnt = "") {
  std::string xml = "<QLIST>";
  // The CNT element, read by the answercnt tag, is written only when a count text is given.
  if (!cnt.empty()) xml += "<CNT>" + cnt + "</CNT>";
  for (const auto& a : answers) {
    // On an empty answer, a[0] reads the string's terminating null, so it counts as a wrong
    // answer.
    bool right = a[0] == '+';
    xml += "<ANSLIST><TEXT>" + (right ? a.substr(1) : a) + "</TEXT><ISTRUEANSWER>" + (right ? "true" : "false") +
           "</ISTRUEANSWER></ANSLIST>";
  }
  return xml + "</QLIST>";
}

struct Printed {
  std::string css, name, letter, text;
};

std::vector<Printed> PrintedAnswers(const std::string& page) {
  // The groups are class, name, value and text; the text may not contain '<'.
  static const std::regex item("<li class='([^']*)' name='([^']*)' value='([^']*)'>([^<]*)</li>");
  std::vector<Printed> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), item); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
  return out;
}

_Course_Study_Record g_examRecords[10];
// Only indices 1 to 9 return a record.
_Course_Study_Record* ExamRecordFor(int index) { return index >= 1 && index < 10 ? &g_examRecords[index] : nullptr; }

}  // namespace

TEST_F(ExamLists, RightAnswerIsAlwaysAmongTheChoices) {
  const std::string xml = "<Root>" + Question({"w1", "+right", "w2", "w3"}) + Question({"+yes", "no"}) + "</Root>";
  std::set<size_t> placesOfRight;
  // 300 different seeds; every draw must show the right answer exactly once among three distinct
  // choices.
  for (g_tick = 0; g_tick < 300; ++g_tick) {
    SCOPED_TRACE(g_tick);
    CZyTemplate t;
    t.SetPage(1);
    auto printed = PrintedAnswers(Render(t, QuestionPage("3"), xml.c_str()));
    // Three come from count 3 on the first question. The second question has only two answers, so
    // it shows two.
    ASSERT_EQ(printed.size(), 3u + 2u);
    std::set<std::string> texts;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(printed[k].name, "q0");
      EXPECT_EQ(printed[k].letter, std::string(1, char('A' + k)));
      texts.insert(printed[k].text);
      if (printed[k].text == "right") {
        placesOfRight.insert(k);
        EXPECT_EQ(printed[k].css, "ISTRUEANSWER");
      } else {
        EXPECT_EQ(printed[k].css, "hidden");
      }
    }
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.count("right"), 1u);
    EXPECT_EQ(printed[3].name, "q1");
    EXPECT_TRUE(printed[3].text == "yes" || printed[4].text == "yes");
  }
  // Across the seeds, the right answer lands in each of the three places at least once.
  EXPECT_EQ(placesOfRight.size(), 3u);  // the right answer moves around
}

// Each case is rendered with 20 seeds, and the right answers must be among the shown ones every
// time. For example, a count of 6 with 4 answers shows 4, and a CNT of "2" overrides a count of 4.
TEST_F(ExamLists, TheNumberShownFollowsCountAndAnswers) {
  struct Case {
    const char* name;
    std::string count;
    std::vector<std::string> answers;
    std::string answerCount;  // text of the "answercnt" tag before the list
    size_t shown;
  } cases[] = {
      {"limited to the answers there are", "6", {"+a", "b", "c", "d"}, "", 4},
      {"no right answer shows nothing", "3", {"a", "b", "c"}, "", 0},
      {"count 0 shows nothing", "0", {"+a", "b"}, "", 0},
      {"count that is no number", "many", {"+a", "b"}, "", 0},
      {"negative count", "-2", {"+a", "b"}, "", 0},
      {"answercnt replaces count", "4", {"+a", "b", "c", "d"}, "2", 2},
      {"empty answercnt leaves count", "3", {"+a", "b", "c", "d"}, "", 3},
      {"two right answers both shown", "3", {"+a", "b", "+c", "d"}, "", 3},
      {"more than eight answers are not kept", "20", {"+1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, "", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (g_tick = 0; g_tick < 20; ++g_tick) {
      CZyTemplate t;
      t.SetPage(1);
      std::string xml = "<Root>" + Question(c.answers, c.answerCount) + "</Root>";
      auto printed = PrintedAnswers(Render(t, QuestionPage(c.count), xml.c_str()));
      ASSERT_EQ(printed.size(), c.shown);
      std::set<std::string> texts;
      for (const auto& p : printed) texts.insert(p.text);
      EXPECT_EQ(texts.size(), c.shown);
      for (const auto& a : c.answers) {
        if (a[0] == '+' && c.shown > 0) {
          EXPECT_EQ(texts.count(a.substr(1)), 1u) << a;
        }
      }
    }
  }
  // Without a count, or outside a question page, an exam list prints nothing.
  EXPECT_EQ(Render("{{ZyTag:ANSLIST[[examlist:true;count:2;]]}}x{{/ZyTag:ANSLIST}}",
                   "<r><ANSLIST/><ANSLIST/></r>"),
            "");
  EXPECT_EQ(Render("{{ZyTag:QLIST[[page:true;pagenum:1;]]}}{{ZyTag:ANSLIST[[examlist:true;]]}}x"
                   "{{/ZyTag:ANSLIST}}{{/ZyTag:QLIST}}",
                   "<r><QLIST><ANSLIST/></QLIST></r>"),
            "");
}

TEST_F(ExamLists, AnswersAreRecordedAndPrintedAsSafePatterns) {
  // The first answer's text holds printf-style conversion characters; the expectation pins exactly
  // how they come out.
  const char* page =
      "{{ZyTag:QLIST[[page:true;pagenum:5;]]}}{{ZyTag:ANSLIST[[examlist:true;count:3;]]}}"
      "[{{ZyTag:N[[autoid:true;ctype:alphabet;]]/}}{{ZyTag:MYINPUTNAME/}}{{ZyTag:TEXT/}}"
      "{{ZyTag:ISTRUEANSWER/}}{{ZyTag:ISTRUEANSWER[[errortag:true;]]/}}]{{/ZyTag:ANSLIST}}{{/ZyTag:QLIST}}";
  const char* xml =
      "<r><QLIST>"
      "<ANSLIST><MYINPUTNAME>in0</MYINPUTNAME><TEXT>100%% %s%n</TEXT><ISTRUEANSWER>true</ISTRUEANSWER></ANSLIST>"
      "<ANSLIST><TEXT>b</TEXT></ANSLIST><ANSLIST><TEXT>c</TEXT></ANSLIST>"
      "</QLIST></r>";
  // A fixed seed, but the checks use find because the printed order still depends on the draw.
  g_tick = 7;
  CZyTemplate t;
  t.SetPage(1);
  std::string out = Render(t, page, xml);
  EXPECT_NE(out.find("[Ain0100% 0ISTRUEANSWERhidden]"), std::string::npos) << out;
  // A wrong answer prints "hidden" for ISTRUEANSWER and "errorchose" for the errortag form; the
  // right answer prints the reverse.
  EXPECT_NE(out.find("[Bbhiddenerrorchose]"), std::string::npos) << out;
  EXPECT_NE(out.find("[Cchiddenerrorchose]"), std::string::npos) << out;

  _tagExam_Question* q = t.m_ExamSystem.GetQuestion(0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->number, 0);
  ASSERT_EQ(q->answerCount, 3);
  // Answers are stored in document order: answer 0 is the right one with its input name, whatever
  // its display place.
  EXPECT_EQ(q->answers[0].correct, 1);
  EXPECT_EQ(q->answers[0].inputName, "in0");
  std::set<int> places;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(q->answers[k].drawn, 1);
    places.insert(q->answers[k].displayPosition);
  }
  // All three were drawn, and their display positions are a permutation of 0 to 2.
  EXPECT_EQ(places, (std::set<int>{0, 1, 2}));

  // A long answer is printed at most 511 bytes long.
  std::string longXml = "<r><QLIST><ANSLIST><TEXT>" + std::string(2000, 'x') +
                        "</TEXT><ISTRUEANSWER>true</ISTRUEANSWER></ANSLIST></QLIST></r>";
  CZyTemplate second;
  second.SetPage(1);
  EXPECT_EQ(Render(second,
                   "{{ZyTag:QLIST[[page:true;pagenum:5;]]}}{{ZyTag:ANSLIST[[examlist:true;count:1;]]}}"
                   "{{ZyTag:TEXT/}}{{ZyTag:ISTRUEANSWER/}}{{/ZyTag:ANSLIST}}{{/ZyTag:QLIST}}",
                   longXml.c_str()),
            std::string(511, 'x'));
}

TEST(ExamSystem, KeepsQuestionsAndAnswers) {
  CExamSystem exam;
  _tagExam_Answer_Item answer{};
  answer.text = "a";
  // With no question stored, AddAnswer still returns 1 but keeps nothing.
  EXPECT_EQ(exam.AddAnswer(0, &answer), 1);  // no question yet: nothing stored
  EXPECT_EQ(exam.AddQuestion(), 1);
  // AddQuestion returns the new question count.
  EXPECT_EQ(exam.AddQuestion(), 2);
  // A null answer, or an index with no question, returns 0.
  EXPECT_EQ(exam.AddAnswer(1, nullptr), 0);
  EXPECT_EQ(exam.AddAnswer(5, &answer), 0);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(exam.AddAnswer(1, &answer), 1);
  // Ten adds all return 1, but only 8 answers are kept.
  EXPECT_EQ(exam.GetQuestion(1)->answerCount, 8);
  EXPECT_EQ(exam.GetQuestion(1)->number, 1);
  EXPECT_EQ(exam.GetQuestion(0)->answerCount, 0);
  EXPECT_EQ(exam.GetQuestion(2), nullptr);
  EXPECT_EQ(exam.GetQuestion(-1), nullptr);
}

TEST(RolePlay, CapturesCompleteLinesAcrossCalls) {
  // The second line has an empty EN value, so it is neither printed nor captured. The third line's
  // 300-byte pinyin is captured cut to 254 bytes.
  const char* templ =
      "{{ZyTag:LINELIST}}<p>{{ZyTag:ID[[randomidx:true;]]/}}{{ZyTag:S[[sndpos:true;]]/}}"
      "{{ZyTag:E[[sndendpos:true;]]/}}{{ZyTag:PY[[rolepy:true;savepy:true;]]/}}{{ZyTag:CH[[rolech:true;]]/}}"
      "{{ZyTag:EN[[roleeng:true;]]/}}</p>{{/ZyTag:LINELIST}}";
  const std::string longText(300, 'y');
  const std::string xml =
      "<r><LINELIST><S>1000</S><E>2000</E><PY>ni hao</PY><CH>\xC4\xE3\xBA\xC3</CH><EN>Hello</EN></LINELIST>"
      "<LINELIST><S>2000</S><E>3000</E><PY>zai jian</PY><CH>\xD4\xD9\xBC\xFB</CH><EN></EN></LINELIST>"
      "<LINELIST><S>3000</S><E>4000</E><PY>" + longText + "</PY><CH>x</CH><EN>Bye</EN></LINELIST></r>";
  CZyTemplate t;
  t.SetRolePlayInfo(1);
  // Captured values are still printed, untransformed.
  EXPECT_EQ(Render(t, templ, xml.c_str()),
            "<p>110002000ni hao\xC4\xE3\xBA\xC3Hello</p><p>330004000" + longText + "xBye</p>");
  // A second render appends to the same list, so four lines come from two calls: indices 1 and 3,
  // then 4 and one more.
  Render(t, templ, xml.c_str());

  std::vector<_Dict_Explain_RolePlay_Item> lines;
  for (auto* l = t.GetRolePlayItems(); l; l = l->next) lines.push_back(*l);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].index, 1);
  EXPECT_EQ(lines[0].highlighted, 0);
  EXPECT_STREQ(lines[0].soundStart, "1000");
  EXPECT_STREQ(lines[0].soundEnd, "2000");
  EXPECT_STREQ(lines[0].pinyin, "ni hao");
  EXPECT_STREQ(lines[0].chinese, "\xC4\xE3\xBA\xC3");
  EXPECT_STREQ(lines[0].english, "Hello");
  // The incomplete line left its start, the next complete line took its own.
  EXPECT_EQ(lines[1].index, 3);
  EXPECT_STREQ(lines[1].soundStart, "3000");
  EXPECT_EQ(std::string(lines[1].pinyin), std::string(254, 'y'));
  EXPECT_EQ(lines[2].index, 4);  // the running index goes on in the second call
  EXPECT_STREQ(lines[3].english, "Bye");
}

TEST(RolePlay, EachExchangeUsesTwoStudyRecords) {
  for (int k = 0; k < 10; ++k) {
    g_examRecords[k] = _Course_Study_Record{};
    g_examRecords[k].learnCount = k;
    // learnCount equals the record index, and status alternates 0, 1, 0 and so on.
    g_examRecords[k].status = k % 2;
  }
  CZyTemplate t;
  t.SetGetRecordCallBack(ExamRecordFor);
  t.SetRolePlay(1);
  const char* templ =
      "{{ZyTag:XLIST}}({{ZyTag:GETRECORD[[learnstatus:true;value:0|1;]]/}}:"
      "{{ZyTag:GETRECORD[[learntotal:true;]]/}}){{/ZyTag:XLIST}}";
  // In role play, element n fetches records 2n-1 and 2n: status comes from the odd one (always 1)
  // and the total from the even one. Element 1 therefore shows "1:2".
  EXPECT_EQ(Render(t, templ, "<r><XLIST/><XLIST/><XLIST/></r>"), "(1:2)(1:4)(1:6)");
  t.SetRolePlay(0);
  // With role play off, each element fetches one record: record 1 gives "1:1" and record 2 gives
  // "0:2".
  EXPECT_EQ(Render(t, templ, "<r><XLIST/><XLIST/></r>"), "(1:1)(0:2)");
}
