#include "recording/TonvaleRecordDevices.h"

#include <chrono>
#include <thread>

namespace recording {

TonvaleRecordDevices::TonvaleRecordDevices(void* window) {
  player_.Initial(window, 1);
  recorder_.Open();
}

TonvaleRecordDevices::~TonvaleRecordDevices() {
  StopPlayer();
  if (recorder_.IsRecording()) recorder_.Close();
}

void TonvaleRecordDevices::StopPlayer() {
  player_.Stop();
  // The stop is carried out on the player thread; wait until it has published it (a
  // player that hangs is not waited on for ever).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (player_.GetStatus() != CPE_STATE_STOPPED && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool TonvaleRecordDevices::PlayWav(std::span<const uint8_t> wav) {
  if (wav.empty() || wav.size() > size_t(INT32_MAX)) return false;
  return player_.PlayStream(wav.data(), "WAV", int(wav.size())) != 0;
}

bool TonvaleRecordDevices::StartRecording() {
  // A microphone plugged in after the view opened is found on the next try.
  if (!recorder_.IsDeviceOpen()) recorder_.Open();
  return recorder_.Start() != 0;
}

bool TonvaleRecordDevices::IsRecording() { return recorder_.IsRecording() != 0; }

void TonvaleRecordDevices::StopRecording() { recorder_.Stop(); }

std::vector<uint8_t> TonvaleRecordDevices::CopyRecording() {
  const _SoundRecord_Data* data = recorder_.GetData();
  const unsigned char* image = recorder_.GetRecord();
  if (!image || data->nLength < data->nHeaderLength || data->nLength > data->nCapacity) return {};
  return std::vector<uint8_t>(image, image + data->nLength);
}

const double* TonvaleRecordDevices::Spectrum() { return recorder_.GetOutData(); }

}  // namespace recording
