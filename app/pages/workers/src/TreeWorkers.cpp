#include "pagesworkers/TreeWorkers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "Formwyn.h"
#include "platform/TextCodec.h"
#include "shellcommon/TextHelpers.h"

namespace pagesworkers {

namespace {

constexpr int kPollMs = 100;
constexpr int kPausedPollMs = 50;
constexpr int kLineMs = 2000;
constexpr int kFirstLineMs = 1000;
constexpr int kSoundListPolls = 72;
constexpr int kMovieListPolls = 102;
constexpr int kMoviePolls = 6;
constexpr int kPageReadyPolls = 101;
constexpr int kStopped = 4, kPlaying = 3, kPaused = 2;

class SteadyClock final : public IWorkerClock {
 public:
  int64_t NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

std::wstring FieldText(const char* field, size_t capacity) {
  return platform::GbkToWideLossy(std::string_view(field, platform::FieldLength(field, capacity)));
}

int FieldSeconds(const char* field, size_t capacity) {
  return ParseDecimal(std::string_view(field, platform::FieldLength(field, capacity)));
}

bool Holds(const SentenceRecord& s, unsigned pos) { return int64_t(s.start) <= pos && int64_t(pos) < s.end; }

}  // namespace

IWorkerClock& SteadyWorkerClock() {
  static SteadyClock clock;
  return clock;
}

SentenceList CopyRolePlayItems(const _Dict_Explain_RolePlay_Item* first) {
  SentenceList list;
  for (const _Dict_Explain_RolePlay_Item* item = first; item; item = item->next) {
    SentenceRecord r;
    r.index = item->index;
    r.start = FieldSeconds(item->soundStart, sizeof item->soundStart);
    r.end = FieldSeconds(item->soundEnd, sizeof item->soundEnd);
    r.pinyin = FieldText(item->pinyin, sizeof item->pinyin);
    r.chinese = FieldText(item->chinese, sizeof item->chinese);
    r.english = FieldText(item->english, sizeof item->english);
    list.push_back(std::move(r));
  }
  return list;
}

TreeWorkers::TreeWorkers(IWorkerClock& clock, IWorkerPlayer& player, IWorkerSpeaker& speaker, IWorkerSink& sink)
    : clock_(clock), player_(player), speaker_(speaker), sink_(sink) {}

TreeWorkers::~TreeWorkers() { StopAll(); }

void TreeWorkers::StopAutoRead() {
  reader_.running = false;
  reader_.reading = false;
}

void TreeWorkers::LeavePage() {
  ClearSentenceList();
  StopAutoRead();
  StopSoundMonitor();
  cycle_ = CycleRead{};
}

void TreeWorkers::StopAll() {
  StopSoundMonitor();
  StopMovieMonitor();
  StopPageReady();
  StopAutoRead();
}

void TreeWorkers::Tick() {
  int64_t now = clock_.NowMs();
  if (sound_.running && now >= sound_.due) StepSoundMonitor(now);
  if (movie_.running && now >= movie_.due) StepMovieMonitor(now);
  if (pageReady_.running && now >= pageReady_.due) StepPageReady(now);
  if (reader_.running && now >= reader_.due) StepAutoRead(now);
}

void TreeWorkers::SetSentenceList(SentenceList list) {
  sentences_ = std::move(list);
  hasSentences_ = true;
  sentenceCount_ = int(sentences_.size());
  ++sentenceGeneration_;
}

void TreeWorkers::ClearSentenceList() {
  sentences_.clear();
  hasSentences_ = false;
  ++sentenceGeneration_;
}

void TreeWorkers::ClearHighlights() {
  for (SentenceRecord& s : sentences_) s.highlighted = false;
}

// ---- sound monitor ----

int TreeWorkers::StartSoundMonitor() {
  sound_ = SoundMonitor{};
  sound_.running = true;
  StepSoundMonitor(clock_.NowMs());  // the first poll at once, as a started thread would
  return 1;
}

void TreeWorkers::StepSoundMonitor(int64_t now) {
  if (!sound_.monitoring) {
    if (!hasSentences_ && sound_.listPolls < kSoundListPolls) {
      ++sound_.listPolls;
      sound_.due = now + kPollMs;
      return;
    }
    ClearHighlights();
    sound_.monitoring = true;
    sound_.listGeneration = sentenceGeneration_;
  }
  Monitor(now);
}

void TreeWorkers::Monitor(int64_t now) {
  SoundMonitor& m = sound_;
  if (m.listGeneration != sentenceGeneration_) {  // a new page: its records start unlit
    m.current = m.previous = -1;
    m.listGeneration = sentenceGeneration_;
  }
  int state = player_.GetStatus();
  if (state == kPaused) {
    m.due = now + kPausedPollMs;
    return;
  }
  if (state != kPlaying) {
    if (state == kStopped && m.heardInRange && CycleRange()) {
      // The sound ended inside the range read again (the last sentence's range reaches
      // its end): it starts again there, as a range elsewhere is sought back to.
      m.heardInRange = false;
      player_.RestartSound();
      SeekCycleStart();
      m.due = now + kPollMs;
      return;
    }
    // The countdown is not reset by playing: the seventh idle poll ends the monitor.
    if (m.countdown < 0) {
      m.running = false;
      return;
    }
    --m.countdown;
    m.due = now + kPollMs;
    return;
  }
  unsigned pos = player_.GetCurrentPos();
  if (cycle_.on && cycle_.end <= 0 && !sentences_.empty()) {
    cycle_.start = sentences_.front().start;
    cycle_.end = sentences_.front().end;
  }
  const bool inRange = cycle_.start <= int64_t(pos) && int64_t(pos) < cycle_.end;
  m.heardInRange = CycleRange() && inRange;
  // A page of a longer text holds some of its recording's lines: its sound is heard from
  // the page's first line (whether the page started it or Play did) and ends with its
  // last line, not in the lines of the pages before or after it.
  int firstStart = INT32_MAX, lastEnd = 0;
  for (const SentenceRecord& s : sentences_) {
    firstStart = std::min(firstStart, s.start);
    lastEnd = std::max(lastEnd, s.end);
  }
  if (lastEnd > 0 && !CycleRange() && int64_t(pos) < firstStart) {
    DebugTrace(L"Page sound sought to the page's first line at %d s", firstStart);
    player_.Seek(firstStart);
    m.due = now + kPollMs;
    return;
  }
  if (lastEnd > 0 && int64_t(pos) >= lastEnd) {
    // A cycle read goes back to its range from there.
    if (CycleRange()) {
      SeekCycleStart();
    } else {
      DebugTrace(L"Page sound stopped at %u s: the page's last line ends at %d s", pos, lastEnd);
      player_.Stop();
    }
    m.due = now + kPollMs;
    return;
  }
  int found = 0;
  for (size_t i = 0; i < sentences_.size(); ++i) {
    if (!Holds(sentences_[i], pos)) continue;
    if (!sentences_[i].highlighted) {
      m.current = int(i);
      found = int(i) + 1;
    }
    break;
  }
  if (m.current >= 0) sentences_[size_t(m.current)].highlighted = true;
  if (m.previous >= 0 && m.previous != m.current) sentences_[size_t(m.previous)].highlighted = false;
  m.previous = m.current;
  if (found > 0) {
    DebugTrace(L"Highlight: line %d at %u s", found, pos);
    sink_.SoundSentence(found, sentenceCount_);
    // The page call runs the event loop: the monitor may have been stopped meanwhile.
    if (!m.running) return;
    if (CycleRange() && !inRange) {
      if (player_.GetStatus() == kStopped) player_.RestartSound();
      SeekCycleStart();
    }
  }
  m.due = now + kPollMs;
}

// A range that starts at 0 is a range too: the first sentence can be repeated.
bool TreeWorkers::CycleRange() const { return cycle_.on && cycle_.start >= 0 && cycle_.end > cycle_.start; }

void TreeWorkers::SeekCycleStart() {
  player_.Seek(int(std::min<int64_t>(cycle_.start, INT32_MAX)));
  DebugTrace(L"Cycle read: back to %lld s", static_cast<long long>(cycle_.start));
}

// ---- movie monitor ----

int TreeWorkers::StartMovieMonitor(bool hasMovieView) {
  movie_ = MovieMonitor{};
  if (!hasMovieView) {
    DebugTrace(L"Get Movie Failed!");
    return 0;
  }
  movie_.running = true;
  StepMovieMonitor(clock_.NowMs());
  return 1;
}

void TreeWorkers::StepMovieMonitor(int64_t now) {
  MovieMonitor& m = movie_;
  if (!m.waiting) {
    if (!hasSentences_ && m.listPolls < kMovieListPolls) {
      ++m.listPolls;
      m.due = now + kPollMs;
      return;
    }
    ClearHighlights();
    m.waiting = true;
  }
  if (m.polls >= kMoviePolls) {
    m.running = false;  // the handle is cleared on every way out
    return;
  }
  ++m.polls;
  m.due = now + kPollMs;
}

// ---- page-ready waiter ----

int TreeWorkers::StartPageReady(std::function<bool()> documentComplete) {
  pageReady_ = PageReadyWaiter{};
  pageReady_.running = true;
  pageReady_.complete = std::move(documentComplete);
  StepPageReady(clock_.NowMs());
  return 1;
}

void TreeWorkers::StepPageReady(int64_t now) {
  PageReadyWaiter& w = pageReady_;
  bool complete = !w.complete || w.complete();
  if (!complete && w.polls < kPageReadyPolls) {
    ++w.polls;
    w.due = now + kPollMs;
    return;
  }
  w.running = false;
  sink_.PageReady();  // whether or not the document completed
}

// ---- auto-read ----

int TreeWorkers::StartRolePlayAuto(SentenceList lines) {
  reader_.reading = false;  // a running pass ends
  if (lines.empty()) return 0;
  reader_.list = std::move(lines);
  ++reader_.generation;
  sentenceCount_ = int(reader_.list.size());
  if (!reader_.running) {
    reader_.running = true;
    reader_.phase = AutoReader::Phase::FirstLine;
    speaker_.SpeakText(reader_.list.front().chinese, 1);
    reader_.due = clock_.NowMs() + kFirstLineMs;
  }
  return 1;
}

void TreeWorkers::StepAutoRead(int64_t now) {
  AutoReader& r = reader_;
  if (r.phase == AutoReader::Phase::FirstLine) {
    if (!r.list.empty()) {
      sink_.AutoReadSentence(r.list.front().index, sentenceCount_);
      if (!r.running) return;  // stopped during the page call
      r.list.front().highlighted = true;
    }
    r.phase = AutoReader::Phase::PassStart;
  }
  if (r.phase == AutoReader::Phase::PassStart) {
    r.reading = true;
    r.cursor = 0;
    r.passGeneration = r.generation;
    r.phase = AutoReader::Phase::Walk;
  }
  while (r.reading && r.cursor < r.list.size() && r.list[r.cursor].highlighted) ++r.cursor;
  if (r.reading && r.cursor < r.list.size()) {
    int mode = speaker_.SpeechMode();
    bool busy = (mode == 0 && speaker_.FramePlayerStatus() != kStopped) || (mode == 1 && speaker_.VoiceSpeaking());
    if (!busy) {
      const SentenceRecord& line = r.list[r.cursor];
      speaker_.SpeakText(line.chinese, 1);
      sink_.AutoReadSentence(line.index, sentenceCount_);
      ++r.cursor;
    }
    r.due = now + kLineMs;
    return;
  }
  // The pass is over. Its list goes, unless a new one replaced it meanwhile: that one is
  // read by the next pass.
  if (r.generation == r.passGeneration) r.list.clear();
  r.reading = false;
  r.phase = AutoReader::Phase::PassStart;
  r.due = now + kPollMs;
}

}  // namespace pagesworkers
