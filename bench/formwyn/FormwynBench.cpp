// Pages a second that the template engine renders on one core: a course list page of 30
// entries as the page builder writes it, and a lesson page of 20 sentences with pinyin
// aligned over the Chinese.
#include <benchmark/benchmark.h>

#include <string>

#include "Formwyn.h"
#include "platform/TextCodec.h"

namespace {

// Returns the GBK bytes that platform::EncodeGbk makes of `text`, so the Chinese fields of the
// test XML are fed to the engine as GBK byte strings rather than as wide characters.
std::string Gbk(const std::wstring& text) {
  std::string gbk;
  platform::EncodeGbk(text, gbk);
  return gbk;
}

// The tags between {{ZyTag:List}} and {{/ZyTag:List}} name the fields of each <List> element that
// ListXml writes, so this block repeats per entry; the [[name:value;]] parts are tag options, and
// the navigation and record tags at the end read the page state that RenderPages sets on the
// engine.
const char* kListTemplate =
    "<html><head><title>{{ZyTag:ResourceLink/}}</title></head><body style='font-size:{{ZyTag:F[[fsize:true;]]/}}px'>"
    "<ul class='courses'>"
    "{{ZyTag:List}}<li class='{{ZyTag:HavePic[[default:pic;]]/}}'>"
    "<a href='app://{{ZyTag:ContentType/}}?data={{ZyTag:Value/}}&course={{ZyTag:CourseID/}}'>"
    "{{ZyTag:ImageInformation[[allowempty:true;]]/}}<span class='no'>{{ZyTag:N[[autoid:true;]]/}}</span>"
    "<b>{{ZyTag:Title/}}</b></a><p style='background:{{ZyTag:B[[desbgcolor:true;]]/}}'>"
    "{{ZyTag:Description[[default:&nbsp;;]]/}}</p></li>\n{{/ZyTag:List}}</ul>"
    "<div class='nav'>{{ZyTag:LINKPRE[[autofill:true;]]/}}&lt;{{ZyTag:LINKEND/}} {{ZyTag:CURRENTRECORD/}}/"
    "{{ZyTag:TOTALRECORD/}} {{ZyTag:LINKNEXT[[autofill:true;]]/}}&gt;{{ZyTag:LINKEND/}}</div></body></html>";

// Thirty entries, all in course 5031; Value runs from 0x10000 + 0 = 65536 up to 0x10000 + 29 =
// 65565, and ContentID from 1 to 30.
std::string ListXml() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<ResourceLink>Halvane.dll</ResourceLink>\n";
  for (int k = 0; k < 30; ++k) {
    xml += "<List>\n<CourseID>5031</CourseID>\n<Value>" + std::to_string(0x10000 + k) +
           "</Value>\n<ContentType>GotoCourse</ContentType>\n<ContentID>" + std::to_string(k + 1) + "</ContentID>\n";
    // Every third entry (k = 0, 3, …, 27, ten of the thirty) has a picture in [[…]] markup; the
    // rest have NoPic and an empty ImageInformation, so the HavePic and allowempty options see
    // both filled and empty values.
    if (k % 3 == 0) {
      xml += "<HavePic></HavePic>\n<ImageInformation>[[li class=\"BodyImage\"]][[img src=\"/opt/morlune/pics/" +
             std::to_string(k) + ".png\"/]][[/li]]</ImageInformation>\n";
    } else {
      xml += "<HavePic>NoPic</HavePic>\n<ImageInformation></ImageInformation>\n";
    }
    // Description and title mix encoded Chinese with the entry's number k + 1, so no two entries
    // render the same text.
    xml += "<Description>" + Gbk(L"\x8FD9\x662F\x7B2C") + std::to_string(k + 1) +
           Gbk(L"\x8BFE\xFF0C\x5B66\x4E60\x95EE\x5019\x548C\x81EA\x6211\x4ECB\x7ECD\x3002") + "</Description>\n";
    xml += "<Title>" + Gbk(L"\x7B2C") + std::to_string(k + 1) + Gbk(L"\x8BFE \x4F60\x597D") + "</Title>\n</List>\n";
  }
  return xml + "</Root>\n";
}

// CHINESE appears twice per sentence with different options (autorep and nospace inside the
// onclick, pyalign in the cell), so each sentence passes through the engine's Chinese handling
// twice.
const char* kContentTemplate =
    "<html><head><title>{{ZyTag:TITLE/}}</title></head><body>"
    "<table class='sentences'>{{ZyTag:SENTENCELIST}}<tr id='s{{ZyTag:N[[randomidx:true;]]/}}' "
    "data-start='{{ZyTag:SNDPOS/}}' data-end='{{ZyTag:SNDENDPOS/}}'><td class='py'>{{ZyTag:PINYIN[[savepy:true;]]/}}"
    "</td></tr><tr><td class='ch' onclick=\"say('{{ZyTag:CHINESE[[autorep:true;nospace:true;]]/}}')\">"
    "{{ZyTag:CHINESE[[pyalign:true;]]/}}</td></tr><tr><td class='en'>{{ZyTag:ENGLISH/}}</td></tr>\n"
    "{{/ZyTag:SENTENCELIST}}</table>{{ZyTag:LINKPRE[[autofill:true;]]/}}prev{{ZyTag:LINKEND/}}</body></html>";

// Twenty identical sentences whose sound ranges do not overlap: sentence k runs from k * 2000 to k
// * 2000 + 1900, e.g. k = 3 gives 6000 to 7900.
std::string ContentXml() {
  // The title carries [[b]]…[[/b]] markup inside its Chinese text.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n<TITLE>" +
                    Gbk(L"\x7B2C\x4E00\x8BFE [[b]]\x4F60\x597D[[/b]]") + "</TITLE>\n";
  for (int k = 0; k < 20; ++k) {
    xml += "<SENTENCELIST>\n<PINYIN>" + Gbk(L"w\x01d2,h\x011bn,h\x01ceo,xi\x00e8xie,n\x01d0,ne") + "</PINYIN>\n";
    xml += "<CHINESE>" + Gbk(L"\x6211\x5F88\x597D\xFF0C\x8C22\x8C22\x4F60\x5462\xFF1F") + "</CHINESE>\n";
    xml += "<ENGLISH>I'm fine, thank you. And you?</ENGLISH>\n<SNDPOS>" + std::to_string(k * 2000) +
           "</SNDPOS>\n<SNDENDPOS>" + std::to_string(k * 2000 + 1900) + "</SNDENDPOS>\n</SENTENCELIST>\n";
  }
  return xml + "</Root>\n";
}

// A new engine is made in each iteration, so its setup is part of the measured time; it is given
// page 1 of 2 and course 0x1234 before Parse. A null result skips the benchmark and stops the
// loop.
void RenderPages(benchmark::State& state, const char* templ, const std::string& xml) {
  size_t characters = 0;
  for (auto _ : state) {
    CZyTemplate engine;
    engine.SetPage(1);
    engine.SetTotalPage(2);
    engine.SetCourse(0x1234);
    const wchar_t* page = engine.Parse(templ, xml.c_str(), "Halvane.dll", nullptr, nullptr, nullptr);
    if (!page) {
      state.SkipWithError("Parse rendered nothing");
      break;
    }
    // The length of the last rendered page, reported once after the loop.
    characters = std::wcslen(page);
    benchmark::DoNotOptimize(page);
  }
  // kIsRate divides the iteration count by the elapsed time, which gives pages per second.
  state.counters["pages_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["page_characters"] = double(characters);
}

// The XML is built as the argument before RenderPages runs its loop, so building it is never
// timed.
void BM_ListPage30(benchmark::State& state) { RenderPages(state, kListTemplate, ListXml()); }
void BM_ContentPage20(benchmark::State& state) { RenderPages(state, kContentTemplate, ContentXml()); }

}  // namespace

BENCHMARK(BM_ListPage30);
BENCHMARK(BM_ContentPage20);

BENCHMARK_MAIN();
