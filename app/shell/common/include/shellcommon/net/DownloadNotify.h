// The download library's notifications: what a transfer reports to the application, on
// the thread that produces it, through one process-wide hook.
#pragma once

class CDownloadMTR;

// What a notification of the download library says (its type), with what its value holds.
enum DownloadNotifyType : int {
  kNotifyRedirected = 0,   // the info object's remote path changed; the value means nothing
  kNotifyRemoteSize = 1,   // the remote size is known: the size in bytes
  kNotifyStarted = 2,      // the transfer started: 0
  kNotifyFinished = 3,     // the transfer ended: a DownloadEnd
  kNotifyRangeLength = 4,  // a range's length was set: the new length
  kNotifyProgress = 5,     // a range made progress: the bytes done in the range
};

// How a transfer ended (the value of kNotifyFinished).
enum DownloadEnd : int {
  kDownloadSucceeded = 0,
  kDownloadFailed = 1,
  kDownloadStopped = 2,
};

// A notification of the download library.
struct _DownloadNotifyPara {
  int index;  // -1 for the downloader or its info object, else the worker's index
  DownloadNotifyType type;
  int value;
  CDownloadMTR* owner;
};

// The library's one notification hook, called on the thread that produces the
// notification; it must be safe to call from any thread. Thread-safe to set.
using DownloadNotifyHook = void (*)(const _DownloadNotifyPara& para, void* context);
void SetDownloadNotifyHook(DownloadNotifyHook hook, void* context);
void SendDownloadNotify(int index, DownloadNotifyType type, int value, CDownloadMTR* owner);
