// Saving and loading a preferences-sized property set in both file forms.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"

namespace {

using qd::property::IPropertySet;

// About 400 values over two levels: numbers, texts and child sets.
IPropertySet* MakeTree() {
  IPropertySet* root = qd::property::CreatePropertySet();
  for (int i = 0; i < 20; ++i) {
    IPropertySet* child = qd::property::CreatePropertySet();
    for (int j = 0; j < 20; ++j) {
      const std::int32_t n = i * 100 + j;
      const std::string name = "Value" + std::to_string(j);
      if (j % 2 == 0) {
        child->SetProp(qd::property::kTypeInt32, 0, QDGetAtom(name.c_str()), &n, 4);
      } else {
        // The last letter runs from "b" for 1 to "t" for 19. The size passed is in bytes and has
        // no terminator: 21 units make 42 bytes.
        const std::u16string text =
            u"some text of a clip " + std::u16string(1, static_cast<char16_t>(u'a' + j));
        child->SetProp(qd::property::kTypeWcString, 0, QDGetAtom(name.c_str()), text.data(),
                       static_cast<std::int32_t>(2 * text.size()));
      }
    }
    // The value of a child set is the pointer itself, so the address of the pointer is passed. The
    // 20 children share one atom and differ by index.
    root->SetProp(qd::property::kTypePropertySet, i, QDGetAtom("Clips"), &child,
                  qd::property::kPointerValueSize);
    // Gives up the creation reference; from here on the child lives through the root's entry.
    child->Release();
  }
  return root;
}

qd::os::MyStream* NewStream() {
  return qd::os::CreateFileStream(new qd::os::MemoryFile(nullptr, 0, 0, nullptr));
}

// The tree is built before the timed loop. Each pass writes to a new stream, so the output starts
// empty; making and releasing that stream is part of the measured time.
void Save(benchmark::State& state, bool xml) {
  IPropertySet* tree = MakeTree();
  for (auto _ : state) {
    qd::os::MyStream* stream = NewStream();
    if (xml) {
      qd::property::SavePropertySetXML(stream, tree);
    } else {
      tree->SaveBinary(stream);
    }
    // Using the size keeps the compiler from treating the result of the pass as unused.
    benchmark::DoNotOptimize(stream->file()->GetSize());
    stream->Release();
  }
  tree->Release();
}

void Load(benchmark::State& state, bool xml) {
  IPropertySet* tree = MakeTree();
  qd::os::MyStream* stream = NewStream();
  if (xml) {
    qd::property::SavePropertySetXML(stream, tree);
  } else {
    tree->SaveBinary(stream);
  }
  state.SetBytesProcessed(0);
  const std::int64_t bytes = stream->file()->GetSize();
  for (auto _ : state) {
    // Saving left the position at the end, and each load moves it again, so every pass has to go
    // back to the start.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    IPropertySet* set = qd::property::CreatePropertySet();
    if (xml) {
      qd::property::LoadPropertySetXML(stream, set);
    } else {
      set->LoadBinary(stream, qd::property::kLoadClearFirst | qd::property::kLoadChildSets);
    }
    set->Release();
  }
  // Set after the loop, when the number of passes is known; the rate counts the bytes of the saved
  // form.
  state.SetBytesProcessed(state.iterations() * bytes);
  stream->Release();
  tree->Release();
}

void BM_SaveBinary(benchmark::State& state) { Save(state, false); }
void BM_SaveXml(benchmark::State& state) { Save(state, true); }
void BM_LoadBinary(benchmark::State& state) { Load(state, false); }
void BM_LoadXml(benchmark::State& state) { Load(state, true); }

BENCHMARK(BM_SaveBinary);
BENCHMARK(BM_SaveXml);
BENCHMARK(BM_LoadBinary);
BENCHMARK(BM_LoadXml);

}  // namespace

BENCHMARK_MAIN();
