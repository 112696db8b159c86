// The recording view's own recorder and player on Tonvale.
#pragma once

#include "Tonvale.h"

#include "recording/RecordViewLogic.h"

namespace recording {

class TonvaleRecordDevices final : public IRecordDevices {
 public:
  // `window` is handed to the player's Initial; the recorder's device is opened.
  explicit TonvaleRecordDevices(void* window = nullptr);
  // Stops the player and the recording before either is released.
  ~TonvaleRecordDevices() override;

  void StopPlayer() override;
  bool PlayWav(std::span<const uint8_t> wav) override;
  bool StartRecording() override;
  bool IsRecording() override;
  void StopRecording() override;
  std::vector<uint8_t> CopyRecording() override;
  const double* Spectrum() override;

  bool IsDeviceOpen() { return recorder_.IsDeviceOpen() != 0; }
  CZy_Sound& Player() { return player_; }
  CZy_SoundRecord& Recorder() { return recorder_; }

 private:
  // The player is declared last so that it goes first: its thread has ended before the
  // recorder and its image are released.
  CZy_SoundRecord recorder_;
  CZy_Sound player_;
};

}  // namespace recording
