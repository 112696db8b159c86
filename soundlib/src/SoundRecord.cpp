// CZy_SoundRecord: the recorder object. Its public image is a copy that only the owner's
// calls replace, so that a caller reading it never meets memory the capture thread is
// moving.
#include <cstring>

#include "Recorder.h"
#include "Tonvale.h"
#include "platform/Trace.h"

namespace {

std::shared_ptr<tonvale::AudioBackend> RecorderBackend() {
  std::string error;
  std::shared_ptr<tonvale::AudioBackend> backend = tonvale::BackendFromEnvironment(error);
  if (!backend) platform::Trace(L"tonvale: %s", error);
  return backend;
}

}  // namespace

CZy_SoundRecord::CZy_SoundRecord() : m_OutData{}, m_Data{}, m_pRecorder(new tonvale::Recorder(RecorderBackend())) {}

CZy_SoundRecord::~CZy_SoundRecord() {
  delete m_pRecorder;
  delete[] m_Data.pData;
}

void CZy_SoundRecord::Open() { m_pRecorder->Open(); }

void CZy_SoundRecord::Close() {
  bool recording = m_pRecorder->IsRecording();
  m_pRecorder->Close();
  if (recording) Publish();
}

int CZy_SoundRecord::Start() {
  m_pRecorder->NewImage();
  Publish();  // before the capture thread owns the image
  return m_pRecorder->Continue() ? 1 : 0;
}

void CZy_SoundRecord::Stop() {
  if (!m_pRecorder->IsRecording()) return;
  m_pRecorder->Stop();
  Publish();
}

int CZy_SoundRecord::IsRecording() { return m_pRecorder->IsRecording() ? 1 : 0; }

int CZy_SoundRecord::IsDeviceOpen() { return m_pRecorder->IsOpen() ? 1 : 0; }

unsigned long CZy_SoundRecord::GetPosition() {
  int64_t position = m_pRecorder->Position();
  return position < 0 ? ~0UL : (unsigned long)position;
}

int CZy_SoundRecord::Pause() {
  if (!m_pRecorder->IsOpen()) return 0;
  bool recording = m_pRecorder->IsRecording();
  if (!m_pRecorder->Stop()) return 0;
  if (recording) Publish();
  return 1;
}

int CZy_SoundRecord::Continue() { return m_pRecorder->Continue() ? 1 : 0; }

unsigned char* CZy_SoundRecord::GetRecord() {
  if (!m_Data.pData || m_Data.nLength < tonvale::WavImage::kHeaderBytes) return m_Data.pData;
  tonvale::WriteRecordSizes(m_Data.pData, m_Data.nLength);
  return m_Data.pData;
}

_SoundRecord_Data* CZy_SoundRecord::GetData() { return &m_Data; }

double* CZy_SoundRecord::GetOutData() {
  m_pRecorder->CopySpectrum(m_OutData);
  return m_OutData;
}

// Replaces the public image with a copy of the recorder's, its sizes written so that
// the image plays as it stands.
void CZy_SoundRecord::Publish() {
  tonvale::WavImage& image = m_pRecorder->Image();
  image.WriteSizes();
  unsigned char* copy = new unsigned char[image.bytes.size()];
  std::memcpy(copy, image.bytes.data(), image.bytes.size());
  delete[] m_Data.pData;
  m_Data.pData = copy;
  m_Data.nLength = image.length;
  m_Data.nHeaderLength = tonvale::WavImage::kHeaderBytes;
  m_Data.nCapacity = int(image.bytes.size());
}
