// morlune-demo-speak: speaks many texts with espeak-ng in one process, one 16-bit mono
// WAV file per text, the same samples that the espeak-ng command writes for
// `espeak-ng -v VOICE -s RATE -w OUT.wav TEXT`. The demo-data sound step runs it once per
// batch: starting the command once per recording cost more than the speech itself
// (every start reads the voice's whole dictionary again).
//
//   morlune-demo-speak --voice VOICE --rate WORDS_A_MINUTE LIST
//
// LIST holds one line per recording, "OUT.wav<TAB>TEXT" (UTF-8). The whole list is checked
// before anything is spoken, so a bad line writes no file. Every WAV file is written under
// a temporary name and renamed when complete: a kill leaves no half file under its name.
//
// espeak-ng keeps state from one text to the next that no call of its API resets (the
// samples of a text depend on the texts spoken before it in the process; setting the
// voice again or terminating and initialising the library does not help), so each text
// is spoken in a child forked from the process that has loaded the voice: it starts from
// exactly the state of a fresh command, without reading the voice again.
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/WavHeader.h"

namespace {

struct Recording {
  std::string out;
  std::string text;
};

class SpeakError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The recordings of a list; throws on the first bad line, naming it.
std::vector<Recording> ParseList(const std::string& list, const std::string& where) {
  std::vector<Recording> recordings;
  std::set<std::string> outputs;
  size_t at = 0;
  for (int number = 1; at < list.size(); ++number) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(at, end - at);
    at = end + 1;
    const auto bad = [&](const char* why) {
      return SpeakError(where + ":" + std::to_string(number) + ": " + why);
    };
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) throw bad("expected OUT.wav<TAB>TEXT");
    Recording r{line.substr(0, tab), line.substr(tab + 1)};
    if (r.out.empty()) throw bad("no output file");
    if (r.text.empty()) throw bad("no text to speak");
    for (const char c : line) {
      if (c != '\t' && static_cast<unsigned char>(c) < 0x20) throw bad("control character in the line");
    }
    if (r.text.find('\t') != std::string::npos) throw bad("more than one tab");
    if (!outputs.insert(r.out).second) throw bad("output file named twice");
    recordings.push_back(std::move(r));
  }
  return recordings;
}

std::vector<int16_t>* g_samples = nullptr;

int Collect(short* samples, int count, espeak_EVENT*) {
  if (samples && count > 0) g_samples->insert(g_samples->end(), samples, samples + count);
  return 0;
}

void Check(espeak_ng_STATUS status, const std::string& what) {
  if (status == ENS_OK) return;
  char message[256] = {};
  espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
  throw SpeakError(what + ": " + message);
}

void Open(const std::string& voice, int rate) {
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  espeak_ng_ClearErrorContext(&context);
  Check(status, "espeak-ng did not start");
  Check(espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr), "espeak-ng output");
  Check(espeak_ng_SetVoiceByName(voice.c_str()), "voice " + voice);
  Check(espeak_ng_SetParameter(espeakRATE, rate, 0), "rate " + std::to_string(rate));
  espeak_SetSynthCallback(Collect);
}

// Speaks one recording into its file; runs in the child.
void Speak(const Recording& r, int sampleRate) {
  std::vector<int16_t> samples;
  g_samples = &samples;
  // The flags the espeak-ng command speaks a text of its command line with.
  const unsigned flags = espeakCHARS_AUTO | espeakPHONEMES | espeakENDPAUSE;
  Check(espeak_ng_Synthesize(r.text.c_str(), r.text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, nullptr),
        "speaking \"" + r.text + "\"");
  g_samples = nullptr;
  const size_t bytes = samples.size() * sizeof(int16_t);
  if (bytes > UINT32_MAX - 36) throw SpeakError(r.out + ": recording too long for a WAV file");
  const std::vector<uint8_t> file = platform::MonoWav16Image(samples, static_cast<uint32_t>(sampleRate));
  std::string error;
  if (!platform::WriteCacheFileAtomic(r.out, file, &error)) throw SpeakError(r.out + ": " + error);
}

void SpeakInChild(const Recording& r, int sampleRate) {
  const pid_t child = fork();
  if (child < 0) throw SpeakError("cannot start a process: " + std::string(std::strerror(errno)));
  if (child == 0) {
    int status = 0;
    try {
      Speak(r, sampleRate);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "morlune-demo-speak: %s\n", e.what());
      status = 1;
    }
    _exit(status);  // no exit handlers: they belong to the parent
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw SpeakError("lost a child process: " + std::string(std::strerror(errno)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw SpeakError(r.out + ": not written");
}

int Run(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc - 1; i += 2) args[argv[i]] = argv[i + 1];
  char* rateEnd = nullptr;
  const long rate = argc == 6 ? std::strtol(args["--rate"].c_str(), &rateEnd, 10) : 0;
  if (argc != 6 || !args.count("--voice") || args["--voice"].empty() || !rateEnd || *rateEnd ||
      rate < espeakRATE_MINIMUM || rate > espeakRATE_MAXIMUM) {
    std::fprintf(stderr, "usage: morlune-demo-speak --voice VOICE --rate WORDS_A_MINUTE LIST\n"
                         "  LIST: one \"OUT.wav<TAB>TEXT\" line per recording\n");
    return 2;
  }
  const std::string listFile = argv[5];
  std::string list, error;
  if (!platform::ReadWholeFile(listFile, list, &error, uint64_t(1) << 26)) throw SpeakError(listFile + ": " + error);
  const std::vector<Recording> recordings = ParseList(list, listFile);
  Open(args["--voice"], static_cast<int>(rate));
  const int sampleRate = espeak_ng_GetSampleRate();
  for (const Recording& r : recordings) SpeakInChild(r, sampleRate);
  espeak_ng_Terminate();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morlune-demo-speak: %s\n", e.what());
    return 1;
  }
}
