#include "d3d9/LaneJit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace d3d9::raster {
namespace {

std::atomic<bool> gEnabled{true};

// Registers: lane k lives in ymm k (k < 12), then three scratch registers.
// A run whose lanes fit twice works on two groups of eight pixels at once,
// lane k of the second group in ymm (k + lanes), its scratch registers after
// them: the two groups' chains of operations overlap in the processor.
constexpr int kRegisterLanes = 12;
constexpr int kRegisters = 16;

// The constant table the code reads through rsi: eight zeros (a vector to
// compare with), one, eight sign bits, then the operations' constants, each
// eight times over so that an instruction can read it as its vector operand.
constexpr int kZero = 0, kOne = 8, kSignBits = 16, kFirstConstant = 24;

// Comparison predicates of vcmpps.
constexpr std::uint8_t kGreaterEqualOrdered = 0x0D;

class Emitter {
 public:
  std::vector<std::uint8_t> bytes;

  void Byte(std::uint8_t b) { bytes.push_back(b); }
  void Dword(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  // A memory operand: a lane at the current pixels ([rdi + rcx + disp]), a
  // constant ([rsi + disp]) or the current pixels of the target row ([r8 + rcx]).
  enum class Base { kLane, kConstant, kPixels };
  struct Mem {
    Base base;
    std::int32_t disp;
  };
  static Mem Lane(int k) { return Mem{Base::kLane, k * kLaneStride * 4}; }
  static Mem Constant(int index) { return Mem{Base::kConstant, index * 4}; }
  static Mem Pixels(std::int32_t disp) { return Mem{Base::kPixels, disp}; }

  // Three-byte VEX prefix for 256-bit operations.
  void Vex(int map, int pp, int reg, int vvvv, int rmHigh) {
    Byte(0xC4);
    Byte(static_cast<std::uint8_t>(((reg >> 3) ? 0 : 0x80) | 0x40 | (rmHigh ? 0 : 0x20) | map));
    Byte(static_cast<std::uint8_t>(((~vvvv & 15) << 3) | 0x04 | pp));
  }
  void RR(int map, int pp, std::uint8_t opcode, int reg, int vvvv, int rm) {
    Vex(map, pp, reg, vvvv, rm >> 3);
    Byte(opcode);
    Byte(static_cast<std::uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
  }
  void RM(int map, int pp, std::uint8_t opcode, int reg, int vvvv, Mem m) {
    Vex(map, pp, reg, vvvv, m.base == Base::kPixels ? 1 : 0);
    Byte(opcode);
    switch (m.base) {
      case Base::kLane:
        Byte(static_cast<std::uint8_t>(0x80 | (reg & 7) << 3 | 4));
        Byte(0x0F);  // base rdi, index rcx, scale 1
        Dword(static_cast<std::uint32_t>(m.disp));
        break;
      case Base::kConstant:
        Byte(static_cast<std::uint8_t>(0x80 | (reg & 7) << 3 | 6));  // base rsi
        Dword(static_cast<std::uint32_t>(m.disp));
        break;
      case Base::kPixels:
        Byte(static_cast<std::uint8_t>(0x80 | (reg & 7) << 3 | 4));
        Byte(0x08);  // base r8, index rcx, scale 1
        Dword(static_cast<std::uint32_t>(m.disp));
        break;
    }
  }

  void Load(int reg, Mem m) { RM(1, 0, 0x10, reg, 0, m); }         // vmovups
  void Store(int reg, Mem m) { RM(1, 0, 0x11, reg, 0, m); }        // vmovups
  void StreamStore(int reg, Mem m) { RM(1, 1, 0xE7, reg, 0, m); }  // vmovntdq, aligned
  void Move(int dst, int src) {
    if (dst != src) RR(1, 0, 0x28, dst, 0, src);  // vmovaps
  }
  void Broadcast(int reg, int constant) { RM(2, 1, 0x18, reg, 0, Constant(constant)); }  // vbroadcastss
  void Arith(std::uint8_t opcode, int dst, int a, int b) { RR(1, 0, opcode, dst, a, b); }
  void Arith(std::uint8_t opcode, int dst, int a, Mem b) { RM(1, 0, opcode, dst, a, b); }
  void CompareWithZero(int dst, int a) {  // vcmpps dst, a, [zeros], ge
    RM(1, 0, 0xC2, dst, a, Constant(kZero));
    Byte(kGreaterEqualOrdered);
  }
  void Compare(int dst, int a, int b) {
    RR(1, 0, 0xC2, dst, a, b);
    Byte(kGreaterEqualOrdered);
  }
  // dst = mask ? b : a (by the mask's sign bits).
  void Blend(int dst, int a, int b, int mask) {
    RR(3, 1, 0x4A, dst, a, b);
    Byte(static_cast<std::uint8_t>(mask << 4));
  }
  void Blend(int dst, int a, Mem b, int mask) {
    RM(3, 1, 0x4A, dst, a, b);
    Byte(static_cast<std::uint8_t>(mask << 4));
  }
  void Truncate(int dst, int src) { RR(1, 2, 0x5B, dst, 0, src); }  // vcvttps2dq
  // Signed doublewords to unsigned words, and signed words to unsigned
  // bytes, with saturation, within each 128-bit half (vpackusdw, vpackuswb).
  void PackWords(int dst, int a, int b) { RR(2, 1, 0x2B, dst, a, b); }
  void PackWords(int dst, int a, Mem b) { RM(2, 1, 0x2B, dst, a, b); }
  void PackBytes(int dst, int a, int b) { RR(1, 1, 0x67, dst, a, b); }
  void ShuffleBytes(int dst, int a, Mem pick) { RM(2, 1, 0x00, dst, a, pick); }  // vpshufb
  void Floor(int dst, int src) {
    RR(3, 1, 0x08, dst, 0, src);
    Byte(0x09);  // toward minus infinity, no exceptions
  }
};

constexpr std::uint8_t kAdd = 0x58, kMul = 0x59, kSub = 0x5C, kMin = 0x5D, kDiv = 0x5E, kXor = 0x57;

bool Arithmetic(LaneCode c) { return c != LaneCode::Tex && c != LaneCode::Run && c != LaneCode::Count; }

// Code of one run of operations, and the constants it appends to the table.
class RunCompiler {
 public:
  // `lanes` registers a group; `groups` 1 or 2 (see GroupsFor).
  RunCompiler(std::vector<float>* table, int lanes, int groups)
      : table_(table), lanes_(lanes), groups_(groups) {
    const int first = groups == 2 ? 2 * lanes : kRegisterLanes;
    kS1 = first, kS2 = first + 1, kS3 = first + 2;
  }

  static bool IsLane(const LaneOp& op, int j) { return (op.laneMask >> j) & 1; }
  static bool PlainLane(const LaneOp& op, int j) { return IsLane(op, j) && !((op.negMask >> j) & 1); }

  // Two groups when twice the lanes and the scratch registers the run needs
  // (the third only for a compare's or max's operand that is not a plain lane)
  // fit in the registers.
  static int GroupsFor(const std::vector<LaneOp>& run, int lanes) {
    bool third = false;
    for (const LaneOp& op : run)
      third = third || (op.code == LaneCode::Cmp && !PlainLane(op, 2)) ||
              (op.code == LaneCode::Max && !PlainLane(op, 1));
    return 2 * lanes + (third ? 3 : 2) <= kRegisters ? 2 : 1;
  }

  int Reg(int lane) const { return lane + group_ * lanes_; }
  Emitter::Mem LaneAt(int lane) const {
    Emitter::Mem m = Emitter::Lane(lane);
    m.disp += group_ * 32;
    return m;
  }

  // Operand j in a register: the lane's own, or a scratch one holding its
  // negation or the constant.
  int Operand(const LaneOp& op, int j, int scratch) {
    if (IsLane(op, j)) {
      const int lane = Reg(op.src[j]);
      if (!((op.negMask >> j) & 1)) return lane;
      e.Arith(kXor, scratch, lane, Emitter::Constant(kSignBits));
      return scratch;
    }
    e.Broadcast(scratch, AddConstant(op.uniform[j]));
    return scratch;
  }
  // Constant operand j where the instruction reads it from memory.
  Emitter::Mem ConstantOperand(const LaneOp& op, int j) {
    return Emitter::Constant(AddConstant(op.uniform[j]));
  }

  // a op b for a commutative operation (add, mul: either order gives the
  // same number; only NaN payloads could differ, and no result depends on
  // them), the constant, if any, read from memory.
  void Commutative(std::uint8_t opcode, const LaneOp& op, int dst, int scratch) {
    const int lanes = IsLane(op, 0) ? (IsLane(op, 1) ? 2 : 0) : 1;
    if (lanes == 2) {
      const int a = Operand(op, 0, kS1), b = Operand(op, 1, kS2);
      e.Arith(opcode, dst, a, b);
    } else {
      const int lane = lanes == 0 ? 0 : 1;
      e.Arith(opcode, dst, Operand(op, lane, scratch), ConstantOperand(op, 1 - lane));
    }
  }

  void Emit(const LaneOp& op) {
    const int d = Reg(op.dst[0]);
    switch (op.code) {
      case LaneCode::Mov: {
        const int a = Operand(op, 0, kS1);
        e.Move(d, a);
        break;
      }
      case LaneCode::Fill:
        e.Broadcast(d, AddConstant(op.uniform[0]));
        break;
      case LaneCode::Add:
      case LaneCode::Mul:
        Commutative(op.code == LaneCode::Add ? kAdd : kMul, op, d, kS1);
        break;
      case LaneCode::Mad: {
        Commutative(kMul, op, kS1, kS2);
        if (IsLane(op, 2))
          e.Arith(kAdd, d, kS1, Operand(op, 2, kS2));
        else
          e.Arith(kAdd, d, kS1, ConstantOperand(op, 2));
        break;
      }
      case LaneCode::Frc: {
        const int a = Operand(op, 0, kS1);
        e.Floor(kS2, a);
        e.Arith(kSub, d, a, kS2);
        break;
      }
      case LaneCode::Cmp: {
        const int a = Operand(op, 0, kS1);
        e.CompareWithZero(kS1, a);
        const int c = Operand(op, 2, kS3);
        if (IsLane(op, 1))
          e.Blend(d, c, Operand(op, 1, kS2), kS1);
        else
          e.Blend(d, c, ConstantOperand(op, 1), kS1);
        break;
      }
      case LaneCode::Max: {
        const int a = Operand(op, 0, kS2), b = Operand(op, 1, kS3);
        e.Compare(kS1, a, b);
        e.Blend(d, b, a, kS1);
        break;
      }
      case LaneCode::Rcp: {
        const int a = Operand(op, 0, kS2);
        e.Broadcast(kS1, kOne);
        e.Arith(kDiv, d, kS1, a);
        break;
      }
      default:
        break;
    }
  }

  // The store stage for a destination that is not read: each channel
  // limited to 1 (min(1, c): NaN stays NaN), times 255 plus one half,
  // truncated, then packed to bytes with unsigned saturation, which takes
  // every negative number, and the integer that NaN and numbers beyond it
  // truncate to, to 0: the bytes of clamping to 0 .. 1 first (max with 0
  // makes NaN 0). `colour` holds the lanes of red, green, blue and alpha;
  // `opaque` sets the pad byte; `stream` writes past the caches.
  void StoreColour(const std::uint16_t colour[4], bool opaque, bool stream) {
    const int scale = AddConstant(255.0f), half = AddConstant(0.5f);
    // A register no colour lane of either group lives in, for the 1 that
    // min takes as its first operand (the NaN rule needs the colour second).
    auto taken = [&](int r) {
      bool colourLane = false;
      for (int g = 0; g < groups_; ++g)
        for (int k = 0; k < 4; ++k) colourLane = colourLane || r == colour[k] + g * lanes_;
      return colourLane || r == kS1 || r == kS2;
    };
    int one = 0;
    while (taken(one)) ++one;
    // The second group finds it still there when alpha did not take it.
    if (group_ == 0 || !opaque) e.Broadcast(one, kOne);
    auto channel = [&](int t, int lane) {
      e.Arith(kMin, t, one, Reg(lane));
      e.Arith(kMul, t, t, Emitter::Constant(scale));
      e.Arith(kAdd, t, t, Emitter::Constant(half));
      e.Truncate(t, t);
    };
    // Blue and green words, then red and alpha (or the pad's 255), then the
    // bytes of four pixels channel by channel in each half, put in pixel order.
    channel(kS1, colour[2]);
    channel(kS2, colour[1]);
    e.PackWords(kS1, kS1, kS2);
    channel(kS2, colour[0]);
    if (opaque) {
      e.PackWords(kS2, kS2, Emitter::Constant(AddIntegers(255)));
    } else {
      channel(one, colour[3]);
      e.PackWords(kS2, kS2, one);
    }
    e.PackBytes(kS1, kS1, kS2);
    e.ShuffleBytes(kS1, kS1, Emitter::Constant(AddPixelOrder()));
    if (stream)
      e.StreamStore(kS1, Emitter::Pixels(group_ * 32));
    else
      e.Store(kS1, Emitter::Pixels(group_ * 32));
  }

  // The whole function: loads, the operations, stores, the loop.
  // Arguments: lanes (rdi), table (rsi), bytes of lanes to run over (rdx),
  // pixels (rcx, moved to r8).
  void Function(const std::vector<LaneOp>& run, const std::vector<int>& inputs,
                const std::vector<int>& outputs, const std::uint16_t* colour = nullptr, bool opaque = true,
                bool stream = false) {
    e.Byte(0x49), e.Byte(0x89), e.Byte(0xC8);  // mov r8, rcx
    e.Byte(0x31), e.Byte(0xC9);                // xor ecx, ecx
    const std::size_t loop = e.bytes.size();
    // Each operation for every group before the next operation.
    auto groups = [&](auto&& emit) {
      for (group_ = 0; group_ < groups_; ++group_) emit();
      group_ = 0;
    };
    groups([&] {
      for (int k : inputs) e.Load(Reg(k), LaneAt(k));
    });
    for (const LaneOp& op : run) groups([&] { Emit(op); });
    groups([&] {
      for (int k : outputs) e.Store(Reg(k), LaneAt(k));
    });
    if (colour != nullptr) groups([&] { StoreColour(colour, opaque, stream); });
    e.Byte(0x48), e.Byte(0x83), e.Byte(0xC1),
        e.Byte(static_cast<std::uint8_t>(32 * groups_));  // add rcx, 32 n
    e.Byte(0x48), e.Byte(0x39), e.Byte(0xD1);             // cmp rcx, rdx
    e.Byte(0x0F), e.Byte(0x82);                           // jb loop
    e.Dword(static_cast<std::uint32_t>(static_cast<std::int32_t>(loop) -
                                       static_cast<std::int32_t>(e.bytes.size() + 4)));
    e.Byte(0xC5), e.Byte(0xF8), e.Byte(0x77);  // vzeroupper
    e.Byte(0xC3);                              // ret
  }

  Emitter e;

 private:
  int AddConstant(float v) {
    table_->insert(table_->end(), 8, v);
    return static_cast<int>(table_->size() - 8);
  }
  // Eight copies of a whole number, as the table's bits.
  int AddIntegers(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return AddConstant(f);
  }
  // The byte shuffle from four pixels' blues, greens, reds and alphas in a
  // 128-bit half to four four-byte pixels, in both halves.
  int AddPixelOrder() {
    const int at = static_cast<int>(table_->size());
    for (int half = 0; half < 2; ++half)
      for (int word = 0; word < 4; ++word) {
        std::uint32_t pick = 0;
        for (int c = 0; c < 4; ++c) pick |= static_cast<std::uint32_t>(4 * c + word) << (8 * c);
        float f;
        std::memcpy(&f, &pick, sizeof f);
        table_->push_back(f);
      }
    return at;
  }
  std::vector<float>* table_;
  int lanes_, groups_;
  int group_ = 0;
  int kS1, kS2, kS3;
};

using RunCode = void (*)(float* lanes, const float* table, std::size_t bytes, std::uint8_t* pixels);

// Executable copies of generated code, one mapping each, kept for the
// process's life; looked up by the code bytes.
class CodeCache {
 public:
  static constexpr std::size_t kMaxEntries = 256;

  const void* Find(const std::vector<std::uint8_t>& bytes) {
    const std::string key(bytes.begin(), bytes.end());
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    if (entries_.size() >= kMaxEntries) return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (bytes.size() + page - 1) / page * page;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    std::memcpy(p, bytes.data(), bytes.size());
    if (mprotect(p, size, PROT_READ | PROT_EXEC) != 0) {
      munmap(p, size);
      return nullptr;
    }
    entries_.emplace(key, p);
    return p;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, const void*> entries_;
};

CodeCache& Cache() {
  static CodeCache cache;
  return cache;
}

void RunCompiled(const LaneOp& op, const LaneFrame& frame, int count) {
  const int pixels = 8 * op.groups;
  const std::size_t bytes = static_cast<std::size_t>((count + pixels - 1) / pixels) * 32 * op.groups;
  const bool stream =
      frame.stream && op.streamCode != nullptr && (reinterpret_cast<std::uintptr_t>(frame.pixels) & 31) == 0;
  reinterpret_cast<RunCode>(const_cast<void*>(stream ? op.streamCode : op.machineCode))(frame.lanes, op.table,
                                                                                        bytes, frame.pixels);
}

// Whether the store stage, under `output`, writes the colour without reading
// the destination: no blending, a blend of ONE and ZERO, or the usual blend
// under an alpha that a fill makes 1 (c x 1 + d x 0 is c for every colour
// byte d). The alpha lane's last writer decides.
bool StoreIgnoresDestination(const ShadePlan& plan, const OutputMode& output) {
  if (!output.blend) return true;
  if (output.src == BlendFactor::One && output.dst == BlendFactor::Zero) return true;
  if (output.src != BlendFactor::SrcAlpha || output.dst != BlendFactor::InvSrcAlpha) return false;
  for (std::size_t i = plan.ops.size(); i-- > 0;) {
    const LaneOp& op = plan.ops[i];
    const int written = op.code == LaneCode::Tex ? 4 : 1;
    for (int k = 0; k < written; ++k)
      if (op.dst[k] == plan.output[3]) return op.code == LaneCode::Fill && op.uniform[0] >= 1.0f;
  }
  return false;
}

}  // namespace

void SetCodeGeneration(bool on) { gEnabled.store(on); }
bool CodeGeneration() { return gEnabled.load(); }

void CompileRuns(ShadePlan* plan, const OutputMode* output) {
  if (!gEnabled.load() || plan->laneCount > static_cast<std::uint32_t>(kRegisterLanes) ||
      !__builtin_cpu_supports("avx2"))
    return;
  const bool storeHere = output != nullptr && StoreIgnoresDestination(*plan, *output);
  std::vector<float>& table = plan->runTable;
  table.assign(kFirstConstant, 0.0f);
  table[kOne] = 1.0f;
  for (int k = 0; k < 8; ++k) table[kSignBits + k] = -0.0f;
  std::vector<LaneOp> ops;
  std::vector<LaneOp>& in = plan->ops;
  // Operations pointing into the table are fixed up once it stops growing.
  std::vector<std::size_t> runs;
  bool stored = false;
  for (std::size_t i = 0; i < in.size();) {
    if (!Arithmetic(in[i].code)) {
      ops.push_back(in[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < in.size() && Arithmetic(in[j].code)) ++j;
    // The plan's last run stores the colour itself when it may.
    const bool storeColour = storeHere && j == in.size();
    std::vector<LaneOp> run(in.begin() + static_cast<std::ptrdiff_t>(i),
                            in.begin() + static_cast<std::ptrdiff_t>(j));
    if (storeColour) {
      // The plan's last run: nothing reads its lanes after it but its own
      // store, which leaves alpha out for an opaque target, so operations
      // that feed only lanes the store leaves out (an X8R8G8B8 target's
      // alpha) go.
      bool live[kRegisterLanes] = {};
      for (int k = 0; k < (output->padOpaque ? 3 : 4); ++k) live[plan->output[k]] = true;
      std::vector<LaneOp> kept;
      for (std::size_t k = run.size(); k-- > 0;) {
        const LaneOp& op = run[k];
        if (!live[op.dst[0]]) continue;
        live[op.dst[0]] = false;
        for (int s = 0; s < 3; ++s)
          if ((op.laneMask >> s) & 1) live[op.src[s]] = true;
        kept.push_back(op);
      }
      run.assign(kept.rbegin(), kept.rend());
    }
    // Lanes the run reads before writing them come in; lanes it writes that
    // later operations or the colour read go out.
    std::vector<int> inputs, outputs;
    bool written[kRegisterLanes] = {};
    bool loaded[kRegisterLanes] = {};
    auto reads = [&](int lane) {
      if (!written[lane] && !loaded[lane]) {
        loaded[lane] = true;
        inputs.push_back(lane);
      }
    };
    for (const LaneOp& op : run) {
      for (int s = 0; s < 3; ++s)
        if ((op.laneMask >> s) & 1) reads(op.src[s]);
      written[op.dst[0]] = true;
    }
    if (storeColour) {
      for (int k = 0; k < (output->padOpaque ? 3 : 4); ++k) reads(plan->output[k]);
    } else {
      bool readLater[kRegisterLanes] = {};
      for (std::size_t k = j; k < in.size(); ++k)
        for (int s = 0; s < 3; ++s)
          if ((in[k].laneMask >> s) & 1) readLater[in[k].src[s]] = true;
      for (std::uint16_t o : plan->output) readLater[o] = true;
      for (int lane = 0; lane < kRegisterLanes; ++lane)
        if (written[lane] && readLater[lane]) outputs.push_back(lane);
    }

    const int groups = RunCompiler::GroupsFor(run, static_cast<int>(plan->laneCount));
    RunCompiler compiler(&table, static_cast<int>(plan->laneCount), groups);
    const std::size_t tableSize = table.size();
    compiler.Function(run, inputs, outputs, storeColour ? plan->output : nullptr,
                      output && output->padOpaque);
    const void* code = Cache().Find(compiler.e.bytes);
    // The storing run once more with streaming stores; its constants land
    // where the first's did.
    const void* streamCode = nullptr;
    if (code != nullptr && storeColour) {
      std::vector<float> again(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(tableSize));
      RunCompiler streaming(&again, static_cast<int>(plan->laneCount), groups);
      streaming.Function(run, inputs, outputs, plan->output, output->padOpaque, true);
      if (again == table) streamCode = Cache().Find(streaming.e.bytes);
    }
    if (code == nullptr) {
      // No room for more code: this run stays with the lane routines.
      table.resize(tableSize);
      for (std::size_t k = i; k < j; ++k) ops.push_back(in[k]);
    } else {
      LaneOp compiled;
      compiled.code = LaneCode::Run;
      compiled.fn = RunCompiled;
      compiled.machineCode = code;
      compiled.streamCode = streamCode;
      compiled.groups = static_cast<std::uint8_t>(groups);
      runs.push_back(ops.size());
      ops.push_back(compiled);
      if (storeColour) {
        stored = true;
        plan->storeGroup = static_cast<std::uint8_t>(8 * groups);
      }
    }
    i = j;
  }
  for (std::size_t r : runs) ops[r].table = table.data();
  in = std::move(ops);
  plan->storesPixels = stored;
}

}  // namespace d3d9::raster
