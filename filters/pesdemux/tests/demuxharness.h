// A stand-in for the splitter around the demultiplexing loops, for the loop tests: input units from a list
// (each in a block of its own that ends at an inaccessible page, so a read past a unit faults), output
// buffers that end at such a page too, delivered samples collected, and every unit and buffer accounted for.
// When the units run out, the next wait stops the loop, as a Stop of the filter would.
#pragma once

#include "pesdemux/demuxloops.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace demuxtest
{

// A block of n bytes that ends where an inaccessible page begins.
class GuardedBlock
{
  public:
    explicit GuardedBlock(size_t n);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    BYTE* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    BYTE* base_ = nullptr;
    size_t reserved_ = 0;
    BYTE* data_ = nullptr;
    size_t size_ = 0;
};

struct OutSample {
    int stream;
    bool timed;
    int64_t start;
    std::vector<BYTE> bytes;
};

struct HarnessOptions {
    bool pull = false;
    bool pesAudio = false;
    int32_t videoDelay = 180000;
    int32_t audioDelay = 180000;
    int outputSize = 3072;
    int failVideoAt = -1; // refuse this video buffer request (0-based)
    int failAudioAt = -1;
};

class DemuxHarness
{
  public:
    explicit DemuxHarness(const HarnessOptions& options = HarnessOptions());
    ~DemuxHarness();

    // A unit of these bytes; a unit without data when empty is set.
    void AddUnit(const std::vector<BYTE>& bytes);
    void AddUnit(const BYTE* p, size_t n);
    void AddEmptyUnit();
    // A stream cut into units of at most n bytes (as pull mode reads a file in sectors).
    void AddCut(const std::vector<BYTE>& stream, size_t n);

    DWORD Run(DemuxKind kind);

    const std::vector<OutSample>& Outputs() const { return outputs_; }
    // The bytes of one stream's samples, in order.
    std::vector<BYTE> Stream(int stream) const;
    int Count(int stream) const;
    // What the loop failed to give back, or did wrong: units not released, buffers not delivered or released,
    // deliveries of a buffer that was not handed out or with a length beyond it.
    int UnitsOut() const { return unitsOut_; }
    int BuffersOut() const { return buffersOut_; }
    int Faults() const { return faults_; }
    int WaitCalls() const { return waits_; }
    // Damage the loop counted in the context.
    LONG Damaged() const { return ctx_.damaged; }

  private:
    struct Unit {
        GuardedBlock* block; // null: a unit without data
    };
    static DemuxHarness* Self(DEMUXCONTEXT* ctx) { return static_cast<DemuxHarness*>(ctx->filter); }
    static void GetOutputBuffer(DEMUXCONTEXT* ctx, int32_t length, DEMUXDESC* desc, int32_t stream);
    static void NextUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static int UnitsAvailable(DEMUXCONTEXT* ctx);
    static void ReleaseUnit(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static void DeliverOutput(DEMUXCONTEXT* ctx, DEMUXDESC* desc);
    static void WaitData(DEMUXCONTEXT* ctx);

    HarnessOptions opt_;
    DEMUXCONTEXT ctx_ = {};
    volatile LONG running_ = 1;
    std::vector<Unit> units_;
    size_t next_ = 0;
    GuardedBlock* outBlocks_[2];
    bool outBusy_[2] = {false, false};
    int requests_[2] = {0, 0};
    std::vector<OutSample> outputs_;
    int unitsOut_ = 0;
    int buffersOut_ = 0;
    int faults_ = 0;
    int waits_ = 0;
};

// Hand-built pieces of program streams.
// An MPEG-2 pack header (14 bytes, no stuffing) with the SCR.
std::vector<BYTE> PackHeader2(int64_t scr = 0);
std::vector<BYTE> PackHeader1(int64_t scr = 0);
// A 5-byte time stamp with the given 4-bit prefix.
std::vector<BYTE> Stamp(int prefix, int64_t ticks);
// An MPEG-2 PES packet: stream id, PTS (or none when pts < 0), stuffing in the header, the payload.
std::vector<BYTE> Pes2(BYTE id, int64_t pts, const std::vector<BYTE>& payload, int stuffing = 0);
// A padding packet of n bytes in all.
std::vector<BYTE> Padding(int n);
// A video-CD sector: MPEG-1 pack header and one packet in the fixed layout (18-byte video header, 13-byte
// audio header), padded to 2324 bytes. stampPrefix 3: PTS and DTS, 2: PTS alone, 0: none.
std::vector<BYTE> Sector1(BYTE id, int stampPrefix, int64_t pts, const std::vector<BYTE>& payload);
// Bytes a, b, c... of a payload, with a start code put in at offset at when code >= 0.
std::vector<BYTE> Payload(int n, int startCodeAt = -1, BYTE code = 0);
std::vector<BYTE> Cat(std::vector<std::vector<BYTE>> parts);

} // namespace demuxtest
