// morlune-service: the loopback stand-in for the product's web service (see
// ServiceStandIn.h). Usage:
//   morlune-service --config config.xml [--port N] [--requests N]
//                   [--reply PATH TEXT]... [--raw-reply PATH TEXT]...
//                   [--packages DIR [--data-version N] [--throttle BYTES]]
//                   [--tls CERT KEY [--host NAME]]
// Listens on 127.0.0.1 only, prints "listening on http://127.0.0.1:PORT/" (or
// "https://NAME:PORT/") once it serves,
// then one UTF-8 line per request received. Ends on Ctrl-C, SIGTERM, or after N requests.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ServiceStandIn.h"
#include "platform/TextCodec.h"

namespace {

// Only the signal handler writes this and main polls it; sig_atomic_t keeps that exchange well
// defined.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: morlune-service --config config.xml [--port N] [--requests N]\n"
               "                       [--reply PATH TEXT]... [--raw-reply PATH TEXT]...\n"
               "                       [--packages DIR [--data-version N] [--throttle BYTES]]\n"
               "                       [--tls CERT KEY [--host NAME]]\n"
               "  PATH: e.g. zymanage/interface.php; TEXT: the reply's name=value pairs (UTF-8),\n"
               "  enciphered before they go; --raw-reply sends TEXT as written.\n"
               "  --packages: serve DIR's files as zymanage/pkgs/NAME and answer the update query\n"
               "  with a list of them; --throttle: bytes a second per package download.\n"
               "  --tls: serve HTTPS with the PEM certificate and key for NAME (default localhost).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config;
  long port = 0, requests = 0;
  struct Reply {
    std::string path, text;
    bool raw;
  };
  std::vector<Reply> replies;
  std::string packages, cert, key, host = "localhost";
  long dataVersion = 0, throttle = 0;
  // Options may come in any order; an unknown option or one missing its values prints the usage
  // and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      config = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::strtol(argv[++i], nullptr, 10);
      // strtol reads text that is not a number as 0, so such a port makes Start pick a free one.
      if (port < 0 || port > 65535) return Usage();
    } else if (arg == "--requests" && i + 1 < argc) {
      // A count of 0 or below sets no limit; see the wait loop.
      requests = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--packages" && i + 1 < argc) {
      packages = argv[++i];
    } else if (arg == "--data-version" && i + 1 < argc) {
      dataVersion = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--throttle" && i + 1 < argc) {
      throttle = std::strtol(argv[++i], nullptr, 10);
      if (throttle < 0) return Usage();
    } else if (arg == "--tls" && i + 2 < argc) {
      cert = argv[i + 1];
      key = argv[i + 2];
      i += 2;
    } else if (arg == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if ((arg == "--reply" || arg == "--raw-reply") && i + 2 < argc) {
      replies.push_back({argv[i + 1], argv[i + 2], arg == "--raw-reply"});
      i += 2;
    } else {
      return Usage();
    }
  }
  if (config.empty()) return Usage();
  ServiceSettings service;
  if (!LoadServiceSettings(config, service)) {
    std::fprintf(stderr, "morlune-service: %s does not load\n", config.c_str());
    return 1;
  }
  CServiceStandIn standIn(service);
  // Reply texts arrive as UTF-8 from the command line; plain ones are converted to GBK for
  // AddReply, and raw ones pass unchanged.
  for (const Reply& reply : replies) {
    std::string text = reply.text;
    if (!reply.raw && !platform::Utf8ToGbk(reply.text, text)) {
      std::fprintf(stderr, "morlune-service: the reply for %s has no GBK form\n", reply.path.c_str());
      return 1;
    }
    standIn.AddReply(reply.path, text, reply.raw);
  }
  if (!packages.empty()) standIn.ServePackages(packages, static_cast<int>(dataVersion));
  standIn.SetThrottle(static_cast<size_t>(throttle));
  // UseTls runs before Start, as the class asks, so connection threads see the context from the
  // first request on.
  if (!cert.empty()) {
    std::string error;
    if (!standIn.UseTls(cert, key, host, &error)) {
      std::fprintf(stderr, "morlune-service: %s\n", error.c_str());
      return 1;
    }
  }
  standIn.SetLogStream(stdout);
  // The handlers are installed before Start, so a signal during start-up still ends the wait loop
  // at once.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::string error;
  if (!standIn.Start(static_cast<uint16_t>(port), &error)) {
    std::fprintf(stderr, "morlune-service: %s\n", error.c_str());
    return 1;
  }
  // The line is flushed so that a script reading the pipe sees the address immediately.
  std::printf("listening on %s\n", standIn.BaseAddress().c_str());
  std::fflush(stdout);
  // The loop polls every 50 ms; RequestCount includes refused forms and package downloads, so
  // --requests N stops after N requests of any kind.
  while (!g_stop && (requests <= 0 || standIn.RequestCount() < requests))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stop joins every connection thread, so a running download stops between chunks before the
  // program exits.
  standIn.Stop();
  return 0;
}
