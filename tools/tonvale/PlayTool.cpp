// tonvale-play [--status] FILE|URL: plays one sound through the backend that
// TONVALE_AUDIO names and waits until it has been heard to its end. With --status it
// prints the player's state and position whenever they change.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Tonvale.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

int Usage() {
  std::fprintf(stderr, "usage: tonvale-play [--status] FILE|URL\n");
  return 2;
}

const char* Backend() {
  const char* backendName = std::getenv("TONVALE_AUDIO");
  return backendName && *backendName ? backendName : "alsa";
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
  bool http = std::strncmp(sound, "http:", 5) == 0 || std::strncmp(sound, "HTTP:", 5) == 0;
  if (!http && ::access(sound, R_OK) != 0) {
    std::fprintf(stderr, "tonvale-play: cannot read %s: %s\n", sound, std::strerror(errno));
    return 1;
  }

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  CZy_Sound player;
  if (!player.Initial(nullptr, 1)) {
    std::fprintf(stderr, "tonvale-play: no player for TONVALE_AUDIO=%s\n", Backend());
    return 1;
  }
  player.Play(sound);
  // The player thread takes the command in its own time; a sound that cannot be opened
  // (or a device that cannot) never leaves the stopped state.
  // A network sound may buffer for a while before it starts; a file starts at once.
  const int waits = http ? 1000 : 200;
  bool started = false;
  for (int i = 0; i < waits && !g_interrupted; ++i) {
    if (player.GetStatus() != CPE_STATE_STOPPED) {
      started = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!started) {
    if (!g_interrupted)
      std::fprintf(stderr, "tonvale-play: %s did not play on %s (MORLUNE_TRACE=1 tells why)\n", sound, Backend());
    return 1;
  }
  int lastState = -1;
  unsigned lastPosition = ~0u;
  for (;;) {
    int state = player.GetStatus();
    unsigned position = player.GetCurrentPos();
    if (status && (state != lastState || position != lastPosition)) {
      std::printf("state %d position %u length %u\n", state, position, player.GetLength());
      std::fflush(stdout);
    }
    lastState = state;
    lastPosition = position;
    if (state == CPE_STATE_STOPPED) break;
    if (g_interrupted) {
      player.Stop();
      g_interrupted = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
