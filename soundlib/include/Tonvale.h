// Tonvale: the sound library. CZy_Sound plays WAV, MPEG and Ogg Vorbis sounds from files,
// memory buffers and "http:" addresses on a player thread of its own; callers poll its
// state, position and length. CZy_SoundRecord records the microphone at 44,100 samples a
// second, 16-bit stereo, into a WAV image and keeps a spectrum of the latest block.
// Sound goes through the backend that the variable TONVALE_AUDIO names: "alsa[:DEVICE]"
// (the default), "null", "file:DIR" or "fake".
#pragma once

#define TONVALE_API __attribute__((visibility("default")))

namespace tonvale {
class PlayerEngine;
class Recorder;
}  // namespace tonvale

// The player's states.
enum _CPe_PlayerState {
  CPE_STATE_PAUSED = 2,
  CPE_STATE_PLAYING = 3,
  CPE_STATE_STOPPED = 4,
};

// Kept for callers; it has no effect on playback.
enum _Zy_Wave_Type {
  ZY_WAVE_TYPE_0 = 0,
  ZY_WAVE_TYPE_1 = 1,
  ZY_WAVE_TYPE_2 = 2,
  ZY_WAVE_TYPE_3 = 3,
};

// The player. Commands are carried out on the player thread in the order given; queries
// tell the latest state that thread has published.
class TONVALE_API CZy_Sound {
 public:
  CZy_Sound();
  ~CZy_Sound();
  CZy_Sound(const CZy_Sound&) = delete;
  CZy_Sound& operator=(const CZy_Sound&) = delete;

  // Starts the player thread once; 1, or 0 when it already runs or the backend that
  // TONVALE_AUDIO names is unknown. The window and the mode are kept but not used.
  int Initial(void* window, int mode);
  // Starts the opened sound, or resumes it when paused.
  int Play();
  // Plays a file (UTF-8 path) or an "http:" address; the type is the text after the
  // last ".". 0 for a null path or without Initial.
  int Play(const char* path);
  // Plays a sound held in memory. The bytes are copied, so the caller may free them at
  // once. The type is "WAV", "MP3", "MP2", "MP1" or "OGG" in any case (at most 11
  // characters are kept). 0 when data, type or length is missing, or without Initial.
  int PlayStream(const unsigned char* data, const char* type, int length);
  int Stop();
  // Pauses; Play () resumes. Returns 0.
  int Pause();
  // Plays from `seconds` of the sound (also when paused).
  int Seek(int seconds);
  // 4 without Initial.
  _CPe_PlayerState GetStatus();
  // Whole seconds; 0 without a sound.
  unsigned int GetLength();
  // Whole seconds of the sound that is being heard now (not of what has been decoded
  // ahead of it); 0 when no sound is open.
  unsigned int GetCurrentPos();
  // 0 to 100, one volume for every player of the process; 100 until set.
  int GetVolume();
  // A negative value, or a call without Initial, changes nothing.
  void SetVolume(int volume);
  void SetWaveType(_Zy_Wave_Type type);
  // No sample buffer is kept for callers: null.
  unsigned char* GetData();

 private:
  tonvale::PlayerEngine* m_pEngine;
  _Zy_Wave_Type m_nWaveType;
  void* m_hWindow;
  int m_nMode;
};

// The recorder's WAV image: a 46-byte header and the recorded samples.
struct _SoundRecord_Data {
  int nLength;        // bytes used, header included
  int nHeaderLength;  // 46
  int nCapacity;      // bytes allocated
  unsigned char* pData;
};

// The recorder. The image in m_Data changes only in Start, Stop, Pause and Close, on the
// caller's thread: while recording it shows the recording as of the last of these, and
// the full recording once Stop or Pause has returned. The spectrum in m_OutData is
// refreshed by GetOutData.
class TONVALE_API CZy_SoundRecord {
 public:
  CZy_SoundRecord();
  ~CZy_SoundRecord();
  CZy_SoundRecord(const CZy_SoundRecord&) = delete;
  CZy_SoundRecord& operator=(const CZy_SoundRecord&) = delete;

  void Open();
  void Close();
  // A new image and a new recording: 1, or 0 when the device is not open or will not start.
  int Start();
  // Returns once the last captured block is in the image.
  void Stop();
  int IsRecording();
  int IsDeviceOpen();
  // Frames captured since Open; -1 (all bits set) without a device.
  unsigned long GetPosition();
  int Pause();
  int Continue();
  // Writes the sizes into the image's header and returns it.
  unsigned char* GetRecord();
  _SoundRecord_Data* GetData();
  // The spectrum of the latest captured block: elements 0 to 511 are the magnitudes of
  // the frequencies k × 44,100 ÷ 1,024 of the left channel on a logarithmic scale from 0
  // (silence) to 255 (full scale); elements 512 to 1023 are the block's left samples 512
  // to 1023.
  double* GetOutData();

  double m_OutData[1024];
  _SoundRecord_Data m_Data;

 private:
  void Publish();

  tonvale::Recorder* m_pRecorder;
};
