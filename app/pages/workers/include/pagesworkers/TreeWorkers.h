// The course tree's workers, as state machines that the tree view's user-interface timer
// drives: the sound monitor (highlights the sentence being heard, with cycle read), the
// movie monitor (a placeholder: no movie plays), the page-ready waiter and the auto-read
// pass of role play. Each has its own stop token; none runs a thread, so the view's lists
// and the page are touched on the user-interface thread only, and what they tell the view
// carries line indexes, never addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct _Dict_Explain_RolePlay_Item;

namespace pagesworkers {

// A sentence or role-play line of a page: the program's own copy, whose highlight flag is
// the workers' (the template library's records are never written).
struct SentenceRecord {
  int32_t index = 0;         // the line's own index on the page
  bool highlighted = false;  // sound monitor: being heard; auto-read: already read
  int start = 0;             // whole seconds of the page's recording, [start, end)
  int end = 0;
  std::wstring pinyin, chinese, english;
};
using SentenceList = std::vector<SentenceRecord>;

// Copies a template's captured lines (GBK texts, positions as decimal texts).
SentenceList CopyRolePlayItems(const _Dict_Explain_RolePlay_Item* first);

// Milliseconds from any fixed point; the real one is the steady clock.
class IWorkerClock {
 public:
  virtual ~IWorkerClock() = default;
  virtual int64_t NowMs() = 0;
};
IWorkerClock& SteadyWorkerClock();

// The content view's player.
class IWorkerPlayer {
 public:
  virtual ~IWorkerPlayer() = default;
  virtual int GetStatus() = 0;            // 2 paused, 3 playing, 4 stopped
  virtual unsigned GetCurrentPos() = 0;   // whole seconds being heard
  virtual void RestartSound() = 0;        // plays the view's sound again
  virtual void Seek(int seconds) = 0;
  virtual void Stop() = 0;
};

// The speak operation and what it started.
class IWorkerSpeaker {
 public:
  virtual ~IWorkerSpeaker() = default;
  virtual int SpeakText(const std::wstring& text, int showHint) = 0;
  virtual int SpeechMode() = 0;         // 0 a recording, 1 the voice, 2 nothing
  virtual int FramePlayerStatus() = 0;  // the main frame's player, which plays recordings
  virtual bool VoiceSpeaking() = 0;
};

// What the workers tell the view.
class IWorkerSink {
 public:
  virtual ~IWorkerSink() = default;
  // "selectitem" with the 1-based sentence being heard and the count.
  virtual void SoundSentence(int oneBasedIndex, int count) = 0;
  // "selectitem" with the read line's own index and the count.
  virtual void AutoReadSentence(int lineIndex, int count) = 0;
  // "switchtab" to the first tab.
  virtual void PageReady() = 0;
};

// Cycle read, set by the page commands: the range in whole seconds; an end of 0 or below
// means "the first sentence".
struct CycleRead {
  bool on = false;
  int64_t start = 0;  // as the page commands give them
  int64_t end = 0;
};

class TreeWorkers {
 public:
  static constexpr int kTickMs = 50;  // the view's timer

  TreeWorkers(IWorkerClock& clock, IWorkerPlayer& player, IWorkerSpeaker& speaker, IWorkerSink& sink);
  ~TreeWorkers();
  TreeWorkers(const TreeWorkers&) = delete;
  TreeWorkers& operator=(const TreeWorkers&) = delete;

  // The timer: each worker that is due takes one step.
  void Tick();

  // The page's sentences (the page builder); the sound monitor follows a replacement.
  void SetSentenceList(SentenceList list);
  void ClearSentenceList();
  const SentenceList* Sentences() const { return hasSentences_ ? &sentences_ : nullptr; }
  int SentenceCount() const { return sentenceCount_; }
  CycleRead& Cycle() { return cycle_; }

  // Each start replaces a running worker of its kind and no other. 1 started.
  int StartSoundMonitor();
  // Without a movie view the monitor ends at once ("Get Movie Failed!"): 0.
  int StartMovieMonitor(bool hasMovieView);
  // Posts PageReady once `documentComplete` says so, or after 10.1 s.
  int StartPageReady(std::function<bool()> documentComplete);
  // "roleplayauto": the lines to read; 0 without lines.
  int StartRolePlayAuto(SentenceList lines);
  // "roleplay": the lines are kept; nothing reads them.
  void LoadRoleItems(SentenceList lines) { roleItems_ = std::move(lines); }

  // The page shown is left: its sentences are no longer highlighted, its role play is no
  // longer read aloud, and its cycle read ends with the sound monitor.
  void LeavePage();

  void StopSoundMonitor() { sound_.running = false; }
  void StopMovieMonitor() { movie_.running = false; }
  void StopPageReady() { pageReady_.running = false; }
  void StopAutoRead();
  void StopAll();

  bool SoundMonitorRunning() const { return sound_.running; }
  bool MovieMonitorRunning() const { return movie_.running; }
  bool PageReadyRunning() const { return pageReady_.running; }
  bool AutoReadRunning() const { return reader_.running; }
  bool Reading() const { return reader_.reading; }
  const SentenceList& RolePlayList() const { return reader_.list; }

 private:
  struct Worker {
    bool running = false;
    int64_t due = 0;
  };
  struct SoundMonitor : Worker {
    int listPolls = 0;
    bool monitoring = false;
    int current = -1, previous = -1;
    int countdown = 5;
    uint64_t listGeneration = 0;
    bool heardInRange = false;  // the last position heard lay in the cycle-read range
  };
  struct MovieMonitor : Worker {
    int listPolls = 0;
    bool waiting = false;
    int polls = 0;
  };
  struct PageReadyWaiter : Worker {
    int polls = 0;
    std::function<bool()> complete;
  };
  struct AutoReader : Worker {
    enum class Phase { FirstLine, PassStart, Walk } phase = Phase::FirstLine;
    bool reading = false;
    SentenceList list;
    uint64_t generation = 0;      // of the list, one up per replacement
    uint64_t passGeneration = 0;  // of the list the pass walks
    size_t cursor = 0;
  };

  void StepSoundMonitor(int64_t now);
  void Monitor(int64_t now);
  void StepMovieMonitor(int64_t now);
  void StepPageReady(int64_t now);
  void StepAutoRead(int64_t now);
  void ClearHighlights();
  // The cycle-read range, when cycle read is on and has one.
  bool CycleRange() const;
  void SeekCycleStart();

  IWorkerClock& clock_;
  IWorkerPlayer& player_;
  IWorkerSpeaker& speaker_;
  IWorkerSink& sink_;

  bool hasSentences_ = false;
  SentenceList sentences_;
  uint64_t sentenceGeneration_ = 0;
  int sentenceCount_ = 0;
  CycleRead cycle_;
  SentenceList roleItems_;

  SoundMonitor sound_;
  MovieMonitor movie_;
  PageReadyWaiter pageReady_;
  AutoReader reader_;
};

}  // namespace pagesworkers
