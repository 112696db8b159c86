// tonvale-play [--status] FILE|URL: plays one sound through the backend that
// TONVALE_AUDIO names and waits until it has been heard to its end. With --status it
// prints the player's state and position whenever they change. A sound that cannot be
// played is reported with the reason, and the tool exits 1.
//
// The tool runs the player thread as the player object does, and watches the player's
// counters rather than its state: a sound of a few samples starts and ends between two
// looks at the state.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "AudioBackend.h"
#include "PlayerEngine.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

int Usage() {
  std::fprintf(stderr, "usage: tonvale-play [--status] FILE|URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool status = false;
  const char* sound = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--status") == 0) {
      status = true;
    } else if (!sound && argv[i][0] != '-') {
      sound = argv[i];
    } else {
      return Usage();
    }
  }
  if (!sound) return Usage();

  std::string error;
  std::shared_ptr<tonvale::AudioBackend> backend = tonvale::BackendFromEnvironment(error);
  if (!backend) {
    std::fprintf(stderr, "tonvale-play: %s\n", error.c_str());
    return 1;
  }

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  tonvale::PlayerEngine engine(std::move(backend));
  const tonvale::PlayerShared& shared = engine.Shared();
  tonvale::PostPlayPath(engine.Queue(), shared, sound);
  // Before the player has taken the sound its state is the idle one: not worth a line.
  int lastState = tonvale::kStateStopped;
  unsigned lastPosition = 0;
  bool printed = false;
  auto report = [&](bool last) {
    int state = shared.state.load();
    unsigned position = shared.position.load();
    if (status && (state != lastState || position != lastPosition || (last && !printed))) {
      printed = true;
      std::printf("state %d position %u length %u\n", state, position, shared.length.load());
      std::fflush(stdout);
    }
    lastState = state;
    lastPosition = position;
  };
  for (;;) {
    // The counters first: the state seen after them is the one they left.
    bool ended = shared.ended.load() > 0;
    bool refused = shared.refused.load() > 0;
    report(ended);
    if (refused) {
      const char* why = tonvale::OpenProblemText(shared.problem.load());
      if (status) std::printf("not played: %s\n", why);
      std::fprintf(stderr, "tonvale-play: %s cannot be played: %s\n", sound, why);
      return 1;
    }
    if (ended) return 0;
    if (g_interrupted) return 0;  // the engine stops the sound as it ends
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
