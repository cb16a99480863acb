// The KS streams of the frame: control requests serialised by the stream itself, the state transitions, the
// data queue, the frames of a capturing source with their stream headers, and the source's properties.
#include "frametest.h"

#include "card/cardclock.h"
#include "kshost/kscardclock.h"

namespace {

// The stream the state tests use: an output pin with the state transitions of a capturing source.
const unsigned long kSource = 2;

// Opens stream 2 with the YUY2 format for each test and closes it afterwards. SetUp leaves the pin
// in the stop state, so a test sets the state it needs itself. The helpers all act on stream_ or
// on kSource, which are the same stream.
class StreamTest : public FrameTest
{
  protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        stream_ = Open(kSource, Yuy2Format());
        ASSERT_NE(nullptr, stream_);
        // Emptied after the open, so the event lists the tests compare begin with what the test
        // itself causes.
        ASSERT_EQ(kSuccess, Command(KSTEST_OP_CLEAR_LOG));
    }
    void TearDown() override
    {
        // A test that closes the stream itself sets stream_ to null, and a failed open leaves it
        // null too. The close comes before the base fixture's tear-down.
        if (stream_) {
            EXPECT_EQ(kSuccess, KsClassCloseStream(stream_));
        }
        FrameTest::TearDown();
    }

    // The state comes from the completion and not from the status, because a paused stream answers
    // with kNoDataDetected and still reports its state. A caller that cares about the status
    // passes a pointer; the four bytes are expected either way.
    unsigned long GetState(long* status = nullptr)
    {
        KsClassCompletion completion = {};
        long result = Send(stream_, KS_SRB_GET_STREAM_STATE, 0, &completion);
        if (status)
            *status = result;
        EXPECT_EQ(4u, completion.actualBytes);
        return completion.state;
    }

    // Has the adapter's source produce count frames. A frame takes the oldest waiting read, and
    // one that finds none is dropped, so a test queues its reads first. bytesUsed comes back as
    // the read's dataUsed unless the client's buffer is smaller; flags end up in dwFrameFlags of
    // the frame information.
    long Frames(unsigned long count, unsigned long bytesUsed, unsigned long flags = 0, unsigned long duration = 0)
    {
        return Command(KSTEST_OP_FRAMES, kSource, count, bytesUsed, flags, duration);
    }

    // Sends a bare KSPROPERTY with the get flag. That is enough for the allocator framing, but too
    // short for the dropped-frames item, which has its own helper below.
    long StreamProperty(const GUID& set, unsigned long id, void* data, unsigned long size, unsigned long* returned)
    {
        KSPROPERTY property = {};
        property.Set = set;
        property.Id = id;
        property.Flags = KSPROPERTY_TYPE_GET;
        return KsClassStreamProperty(stream_, &property, sizeof(property), data, size, returned);
    }

    // The dropped-frames property takes its whole record as the property too, as the proxy sends it.
    long DroppedFrames(KSPROPERTY_DROPPEDFRAMES_CURRENT_S* frames, unsigned long* returned)
    {
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S property = {};
        property.Property.Set = PROPSETID_VIDCAP_DROPPEDFRAMES;
        property.Property.Id = KSPROPERTY_DROPPEDFRAMES_CURRENT;
        property.Property.Flags = KSPROPERTY_TYPE_GET;
        return KsClassStreamProperty(stream_, &property, sizeof(property), frames, sizeof(*frames), returned);
    }

    // Null when no stream is open; TearDown closes whatever is still here.
    KsClassStream* stream_ = nullptr;
};

// Each case starts from stop, walks through its states and compares the hooks the stream called.
// Pause then stop calls the stop hook although the start hook never ran, while run, pause, acquire
// calls no stop hook: the list there is A, S, P and then S again for the last run, a start and not
// a resume.
TEST_F(StreamTest, StateTransitionsCallTheStreamsHooks)
{
    const unsigned long A = KSTEST_EV_ACQUIRE, R = KSTEST_EV_RELEASE, S = KSTEST_EV_START, T = KSTEST_EV_STOP,
                        P = KSTEST_EV_PAUSE, U = KSTEST_EV_RESUME;
    struct Case {
        std::vector<KSSTATE> states;
        std::vector<unsigned long> events;
        const char* what;
    } cases[] = {
        {{KSSTATE_RUN}, {A, S}, "run from stop acquires, then starts"},
        {{KSSTATE_PAUSE, KSSTATE_RUN}, {A, S}, "run after acquire-to-pause starts"},
        {{KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_RUN}, {A, S, P, U}, "run after run-to-pause resumes"},
        {{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}, {A, S}, "acquire, pause, run"},
        {{KSSTATE_RUN, KSSTATE_STOP}, {A, S, T, R}, "stop from run stops and releases"},
        {{KSSTATE_PAUSE, KSSTATE_STOP}, {A, T, R}, "stop from pause"},
        {{KSSTATE_ACQUIRE, KSSTATE_STOP}, {A, R}, "stop from acquire releases only"},
        {{KSSTATE_RUN, KSSTATE_ACQUIRE}, {A, S, T}, "acquire from run stops streaming"},
        {{KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_RUN}, {A, S, P, S},
         "acquire after pause-from-run forgets the pause"},
        {{KSSTATE_RUN, KSSTATE_RUN}, {A, S}, "a run while running starts nothing again"},
        {{KSSTATE_STOP}, {}, "stop from stop"},
    };
    // The clear at the top also throws away the events of the stop that ended the case before, so
    // neither that stop nor the one at the end of this case shows up in a comparison.
    for (const Case& c : cases) {
        ASSERT_EQ(kSuccess, Command(KSTEST_OP_CLEAR_LOG));
        for (KSSTATE state : c.states)
            EXPECT_EQ(kSuccess, SetState(stream_, state)) << c.what;
        // Read before the closing stop below, which would add its own stop and release events to
        // the list.
        EXPECT_EQ(c.events, Events(kSource)) << c.what;
        EXPECT_EQ((unsigned long)c.states.back(), GetState()) << c.what;
        ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_STOP));
    }
}

TEST_F(StreamTest, GetStateReportsNoDataWhilePaused)
{
    struct Case {
        KSSTATE state;
        long status;
    } cases[] = {{KSSTATE_STOP, kSuccess}, {KSSTATE_ACQUIRE, kSuccess}, {KSSTATE_PAUSE, kNoDataDetected},
                 {KSSTATE_RUN, kSuccess}};
    // The states follow each other without a return to stop, so the pause is reached from acquire
    // and the run from pause. GetState still returns the paused state although its status is
    // kNoDataDetected.
    for (const Case& c : cases) {
        ASSERT_EQ(kSuccess, SetState(stream_, c.state));
        long status = 0;
        EXPECT_EQ((unsigned long)c.state, GetState(&status));
        EXPECT_EQ(c.status, status) << c.state;
    }
}

// An acquisition that fails leaves the stream where it was: the next stop releases nothing it never took.
TEST_F(StreamTest, AFailedAcquireKeepsThePreviousState)
{
    // Acquire, pause and run each have to acquire first when they come from stop, so the same
    // injected failure meets all three. The stop at the end of a round finds the stream already
    // stopped, which is why the failed acquisition stays the single event.
    for (KSSTATE target : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}) {
        ASSERT_EQ(kSuccess, Command(KSTEST_OP_CLEAR_LOG));
        ASSERT_EQ(kSuccess, Command(KSTEST_OP_FAIL_ACQUIRE, (unsigned long)kInsufficientResources));
        EXPECT_EQ(kInsufficientResources, SetState(stream_, target)) << target;
        EXPECT_EQ((unsigned long)KSSTATE_STOP, GetState()) << target;
        EXPECT_EQ(kSuccess, SetState(stream_, KSSTATE_STOP));
        EXPECT_EQ(std::vector<unsigned long>{KSTEST_EV_ACQUIRE}, Events(kSource))
            << target << ": no start, no stop, no release";
    }
    // The next acquisition is the stream's own again.
    EXPECT_EQ(kSuccess, SetState(stream_, KSSTATE_RUN));
}

// A read sent to a stopped stream is refused with kNotImplemented; in pause and run it stays
// queued until a frame or a cancel completes it. Header and buffer are shared by the reads here,
// which works because each read has completed before the next one is sent.
TEST_F(StreamTest, ReadsWaitOnlyInPauseAndRun)
{
    FrameHeader header;
    std::vector<unsigned char> buffer(kSampleSize);
    KsClassRequest* read = Read(stream_, &header, buffer.data(), kSampleSize);
    EXPECT_EQ(kNotImplemented, KsClassWait(read, 5000)) << "a read in stop completes at once";
    KsClassRelease(read);

    for (KSSTATE state : {KSSTATE_PAUSE, KSSTATE_RUN}) {
        ASSERT_EQ(kSuccess, SetState(stream_, state));
        read = Read(stream_, &header, buffer.data(), kSampleSize);
        // A wait of 0 milliseconds is a poll: kTimeout means the request is still outstanding.
        EXPECT_EQ(kTimeout, KsClassWait(read, 0)) << state << ": the read waits in the queue";
        EXPECT_EQ(kSuccess, KsClassCancel(read));
        KsClassCompletion done = Completion(read);
        EXPECT_EQ(kCancelled, done.status);
        EXPECT_EQ(0u, done.dataUsed);
        // The handle must still be held here, since the cancel looks at a request that has
        // completed but has not been released.
        EXPECT_EQ(kNotFound, KsClassCancel(read)) << "a completed read is no longer outstanding";
        KsClassRelease(read);
    }
}

// Three reads wait in a running stream and no frames are produced, so the stop is what completes
// them. The log is cleared after the run, which keeps its acquire and start out of the list
// compared at the end.
TEST_F(StreamTest, AStopCancelsEveryQueuedReadThenStopsAndReleases)
{
    ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_RUN));
    ASSERT_EQ(kSuccess, Command(KSTEST_OP_CLEAR_LOG));
    FrameHeader headers[3];
    std::vector<unsigned char> buffers[3];
    KsClassRequest* reads[3];
    for (int i = 0; i < 3; ++i) {
        buffers[i].assign(kSampleSize, 0);
        reads[i] = Read(stream_, &headers[i], buffers[i].data(), kSampleSize);
        // Written after the read is queued, so that a zero found later must come from the
        // cancellation and not from the header's initial value.
        headers[i].header.DataUsed = 77; // the driver's answer overwrites it
    }
    // A time-out reaches the stream and leaves the read where it is.
    EXPECT_EQ(kSuccess, KsClassTimeOut(reads[1]));
    EXPECT_EQ(kTimeout, KsClassWait(reads[1], 0));
    ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_STOP));
    unsigned long previous = 0;
    for (int i = 0; i < 3; ++i) {
        KsClassCompletion done = Completion(reads[i]);
        EXPECT_EQ(kCancelled, done.status) << i;
        EXPECT_EQ(0u, done.dataUsed) << i;
        EXPECT_EQ(0u, headers[i].header.DataUsed) << i;
        EXPECT_GT(done.sequence, previous) << "oldest first";
        previous = done.sequence;
        KsClassRelease(reads[i]);
    }
    // Completion order among the reads: the queue's order.
    KsClassCompletion log[8];
    // With no room for entries the call just returns the number of completions so far. With 20 of
    // them the next call starts at entry 16 and copies 16 to 19: three reads and the stop. It
    // returns the total again, not the number copied, so equal values show that nothing else
    // completed in between.
    unsigned long total = KsClassCompletions(class_, 0, nullptr, 0);
    unsigned long got = KsClassCompletions(class_, total - 4, log, 4);
    ASSERT_EQ(total, got);
    EXPECT_EQ(KS_SRB_READ_DATA, log[0].command);
    EXPECT_EQ(KS_SRB_READ_DATA, log[1].command);
    EXPECT_EQ(KS_SRB_READ_DATA, log[2].command);
    EXPECT_EQ(KS_SRB_SET_STREAM_STATE, log[3].command) << "the stop completes after the reads it released";
    EXPECT_EQ((std::vector<unsigned long>{KSTEST_EV_TIMEOUT, KSTEST_EV_STOP, KSTEST_EV_RELEASE}), Events(kSource));
}

TEST_F(StreamTest, ReadsStillQueuedWhenTheStreamClosesAreCancelledByTheClass)
{
    ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_PAUSE));
    FrameHeader header;
    std::vector<unsigned char> buffer(kSampleSize);
    KsClassRequest* read = Read(stream_, &header, buffer.data(), kSampleSize);
    EXPECT_EQ(kSuccess, KsClassCloseStream(stream_));
    // Keeps TearDown from closing the stream a second time.
    stream_ = nullptr;
    // The wait also keeps header and buffer, which are locals, alive until the class has finished
    // with the read.
    EXPECT_EQ(kCancelled, KsClassWait(read, 5000));
    KsClassRelease(read);
}

// Two set-state requests issued at once from two threads run one after the other, in arrival order, the
// second on the thread of the first.
TEST_F(StreamTest, SetStateRequestsFromTwoThreadsRunOneAfterTheOther)
{
    // The concurrent mode is what lets the class deliver the second request while the first is
    // still inside the stream. The gate must be armed before the first is submitted, since it is
    // the acquisition of that pause request that has to stop at it.
    KsClassSetMode(class_, KS_CLASS_CONCURRENT);
    ASSERT_EQ(kSuccess, Command(KSTEST_OP_GATE_ARM));
    KsClassCommand pause = {}, run = {};
    pause.command = run.command = KS_SRB_SET_STREAM_STATE;
    pause.value = KSSTATE_PAUSE;
    run.value = KSSTATE_RUN;
    KsClassRequest* first = nullptr;
    KsClassRequest* second = nullptr;
    ASSERT_EQ(kSuccess, KsClassSubmit(class_, stream_, &pause, &first));
    // The first is inside the stream, held in its acquisition.
    DWORD started = GetTickCount();
    // Polls for up to five seconds. The unsigned difference of tick counts stays right when the
    // counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while (State().gateWaiters != 1 && GetTickCount() - started < 5000)
        Sleep(1);
    ASSERT_EQ(1u, State().gateWaiters);
    ASSERT_EQ(kSuccess, KsClassSubmit(class_, stream_, &run, &second));
    ASSERT_TRUE(KsClassWaitDelivered(second, 5000)) << "the second returns at once: it waits in the queue";
    // Neither request may have completed yet: the first is held at the gate and the second is
    // queued behind it.
    EXPECT_EQ(kTimeout, KsClassWait(second, 0));
    EXPECT_EQ(kTimeout, KsClassWait(first, 0));

    ASSERT_EQ(kSuccess, Command(KSTEST_OP_GATE_OPEN));
    EXPECT_EQ(kSuccess, KsClassWait(first, 5000));
    EXPECT_EQ(kSuccess, KsClassWait(second, 5000));
    KsClassCompletion a = Completion(first), b = Completion(second);
    EXPECT_LT(a.sequence, b.sequence);
    EXPECT_NE(a.deliveredBy, b.deliveredBy) << "the class sent them from two threads";
    // The delivering thread of the second has long returned, so the thread that ran the pause
    // takes the run from the queue when the gate opens and completes it as well.
    EXPECT_EQ(a.deliveredBy, b.thread) << "the second ran on the thread of the first";
    // Completed in arrival order (the gate's own request may complete in between).
    std::vector<KsClassCompletion> log(KsClassCompletions(class_, 0, nullptr, 0));
    KsClassCompletions(class_, 0, log.data(), log.size());
    std::vector<unsigned long> order;
    // The log holds completions of other requests too, so it is filtered down to the two sequence
    // numbers, kept in the order in which they completed.
    for (const KsClassCompletion& done : log) {
        if (done.sequence == a.sequence || done.sequence == b.sequence)
            order.push_back(done.sequence);
    }
    EXPECT_EQ((std::vector<unsigned long>{a.sequence, b.sequence}), order);
    KsClassRelease(first);
    KsClassRelease(second);
    EXPECT_EQ((std::vector<unsigned long>{KSTEST_EV_ACQUIRE, KSTEST_EV_START}), Events(kSource));
    EXPECT_EQ((unsigned long)KSSTATE_RUN, GetState());
}

// Sends a mix of control requests without waiting for any of them, so that deliveries can meet
// inside the stream. The pattern repeats as pause, run, get state: of the 200 requests 67 are
// pauses, 67 runs and 66 queries.
TEST_F(StreamTest, ControlRequestsOfOneStreamNeverOverlap)
{
    KsClassSetMode(class_, KS_CLASS_CONCURRENT);
    const int kRequests = 200;
    std::vector<KsClassRequest*> requests;
    for (int i = 0; i < kRequests; ++i) {
        KsClassCommand command = {};
        command.command = i % 3 == 2 ? KS_SRB_GET_STREAM_STATE : KS_SRB_SET_STREAM_STATE;
        command.value = i % 3 == 0 ? KSSTATE_PAUSE : KSSTATE_RUN;
        KsClassRequest* request = nullptr;
        ASSERT_EQ(kSuccess, KsClassSubmit(class_, stream_, &command, &request));
        requests.push_back(request);
    }
    for (KsClassRequest* request : requests) {
        long status = KsClassWait(request, 10000);
        // A query that runs while the stream is paused answers kNoDataDetected. Which queries
        // those are depends on the order of arrival, so both results are accepted.
        EXPECT_TRUE(status == kSuccess || status == kNoDataDetected) << std::hex << status;
        KsClassRelease(request);
    }
    // Exactly one: zero would mean the adapter never counted a control request, two that a pair of
    // them overlapped.
    EXPECT_EQ(1u, State().maxControlInside);
}

// Unlike a read, a write is accepted by a stopped pin and waits there. The stop request is sent to
// a pin that never left stop, so it has to empty the queue even when the state does not change.
TEST_F(StreamTest, WritesQueueInAnyStateAndAStopReleasesThem)
{
    KsClassStream* input = Open(0, Mpeg2Format());
    ASSERT_NE(nullptr, input);
    FrameHeader header = {};
    std::vector<unsigned char> data(100, 1);
    header.header.Size = sizeof(KSSTREAM_HEADER);
    header.header.Data = data.data();
    header.header.FrameExtent = 100;
    header.header.DataUsed = 100;
    KsClassCommand write = {};
    write.command = KS_SRB_WRITE_DATA;
    write.data = &header;
    write.dataSize = sizeof(KSSTREAM_HEADER);
    write.count = 1;
    KsClassRequest* request = nullptr;
    ASSERT_EQ(kSuccess, KsClassSubmit(class_, input, &write, &request));
    ASSERT_TRUE(KsClassWaitDelivered(request, 5000));
    EXPECT_EQ(kTimeout, KsClassWait(request, 0)) << "queued although the pin is stopped";
    EXPECT_EQ(kSuccess, SetState(input, KSSTATE_STOP));
    EXPECT_EQ(kCancelled, KsClassWait(request, 5000));
    KsClassRelease(request);
    EXPECT_EQ(kSuccess, KsClassCloseStream(input));
}

// Proposing a format is answered from the stream's own format: YUY2 fits and MPEG-2 does not.
// Setting a format is refused even when it is the one the stream was opened with.
TEST_F(StreamTest, ControlRequestsWithoutAHandler)
{
    KSDATAFORMAT yuy2 = Yuy2Format(), mpeg2 = Mpeg2Format();
    struct Case {
        int command;
        const KSDATAFORMAT* format;
        long status;
    } cases[] = {
        {KS_SRB_PROPOSE_DATA_FORMAT, &yuy2, kSuccess},
        {KS_SRB_PROPOSE_DATA_FORMAT, &mpeg2, kNoMatch},
        {KS_SRB_SET_DATA_FORMAT, &yuy2, kNotImplemented},
        {KS_SRB_GET_DATA_FORMAT, nullptr, kNotImplemented},
        {KS_SRB_OPEN_MASTER_CLOCK, nullptr, kNotImplemented},
        {KS_SRB_CLOSE_MASTER_CLOCK, nullptr, kNotImplemented},
        {KS_SRB_SET_STREAM_RATE, nullptr, kNotImplemented},
        {KS_SRB_UNKNOWN_STREAM_COMMAND, nullptr, kNotImplemented},
        {KS_SRB_BEGIN_FLUSH, nullptr, kNotImplemented},
    };
    for (const Case& c : cases) {
        KsClassCommand command = {};
        command.command = c.command;
        command.format = c.format;
        EXPECT_EQ(c.status, KsClassSend(class_, stream_, &command, nullptr)) << c.command;
    }
}

// Adds a running stream and a list of queued reads. Headers, buffers and reads share one index,
// which goes on counting over several calls of Queue: after Queue(3) and Queue(1) the last read is
// Done(3).
class SourceTest : public StreamTest
{
  protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        // Reads are refused in stop, so the stream has to run before Queue. This is also the start
        // that marks the first frame of a test as a discontinuity.
        ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_RUN));
    }

    // Queues reads into buffers of the given sizes.
    void Queue(size_t count, unsigned long size = kSampleSize, unsigned long headerSize = sizeof(FrameHeader))
    {
        for (size_t i = 0; i < count; ++i) {
            // Headers and buffers are allocated one by one because the queued reads hold their
            // addresses; growing the outer vectors moves the pointers and not the memory behind
            // them.
            headers_.emplace_back(new FrameHeader);
            buffers_.emplace_back(new std::vector<unsigned char>(size + 16, 0xEE));
            reads_.push_back(Read(stream_, headers_.back().get(), buffers_.back()->data(), size, headerSize));
        }
    }

    KsClassCompletion Done(size_t index)
    {
        // The read stays held until TearDown, so a test may ask for the same index more than once.
        KsClassCompletion completion = Completion(reads_[index]);
        EXPECT_EQ(kSuccess, completion.status) << index;
        return completion;
    }

    void TearDown() override
    {
        for (KsClassRequest* read : reads_)
            KsClassRelease(read);
        StreamTest::TearDown();
    }

    std::vector<std::unique_ptr<FrameHeader>> headers_;
    std::vector<std::unique_ptr<std::vector<unsigned char>>> buffers_;
    std::vector<KsClassRequest*> reads_;
};

TEST_F(SourceTest, OnlyTheFirstFrameAfterAStartCarriesTheDiscontinuity)
{
    Queue(3);
    ASSERT_EQ(kSuccess, Frames(3, 1000));
    const unsigned long splice = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    EXPECT_EQ(splice | KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, Done(0).optionsFlags);
    EXPECT_EQ(splice, Done(1).optionsFlags);
    EXPECT_EQ(splice, Done(2).optionsFlags);
    for (int i = 0; i < 3; ++i) {
        // The frame reports the 1000 bytes it was asked to, while the comparison below covers the
        // whole sample: the first buffer is full of 1, the second of 2, the third of 3.
        EXPECT_EQ(1000u, Done(i).dataUsed);
        // The stream filled the buffer with the frame's picture number.
        EXPECT_EQ(std::vector<unsigned char>(kSampleSize, (unsigned char)(i + 1)),
                  std::vector<unsigned char>(buffers_[i]->begin(), buffers_[i]->begin() + kSampleSize));
    }
    // A new start is a new discontinuity.
    ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_STOP));
    ASSERT_EQ(kSuccess, SetState(stream_, KSSTATE_RUN));
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000));
    EXPECT_EQ(splice | KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, Done(3).optionsFlags);
}

TEST_F(SourceTest, FramesAreTimedByTheMasterClock)
{
    CardManualClock card(false);
    KsCardClock clock(&card);
    card.Set(50000000);
    KsHostSetClock(&clock);
    // Takes the clock back from the host when the test ends, also when an ASSERT returns early.
    // Locals are destroyed in reverse order, so this runs before clock and card are gone.
    struct ClockBack {
        ~ClockBack() { KsHostSetClock(nullptr); }
    } back; // before the clock goes
    const unsigned long timed = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

    // Without a master clock: neither time nor duration.
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000, 0, 333667));
    EXPECT_EQ(0u, Done(0).optionsFlags & timed);

    KsClassClock* master = KsClassCreateClock(class_, 20000000);
    ASSERT_NE(nullptr, master);
    KsClassCommand indicate = {};
    indicate.command = KS_SRB_INDICATE_MASTER_CLOCK;
    indicate.clock = master;
    ASSERT_EQ(kSuccess, KsClassSend(class_, stream_, &indicate, nullptr));
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000, 0, 333667));
    KsClassCompletion done = Done(1);
    EXPECT_EQ(timed, done.optionsFlags & timed);
    // 50000000 on the host clock less the start at 20000000. With numerator and denominator 1 the
    // unit is 100 ns, so this is 3 seconds.
    EXPECT_EQ(30000000, done.presentationTime) << "the host clock less the master clock's start";
    EXPECT_EQ(333667, done.duration);
    EXPECT_EQ(1u, done.numerator);
    EXPECT_EQ(1u, done.denominator);

    // A stream time before the clock's start is no time.
    KsClassSetClockStart(master, 60000000);
    // The clock would now give 50000000 - 60000000, a negative time. The frame then loses its
    // duration along with its time.
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000, 0, 333667));
    EXPECT_EQ(0u, Done(2).optionsFlags & timed);

    // A null clock takes the master clock away.
    KsClassSetClockStart(master, 0);
    // The start is back at 0, so the clock would give a valid time again; the missing flags below
    // can therefore come only from the null clock.
    indicate.clock = nullptr;
    ASSERT_EQ(kSuccess, KsClassSend(class_, stream_, &indicate, nullptr));
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000, 0, 333667));
    EXPECT_EQ(0u, Done(3).optionsFlags & timed);
}

TEST_F(SourceTest, OnlyAHeaderLargeEnoughGetsTheFrameInformation)
{
    // A plain header, one with room for part of the frame information only, and one with room for all of it.
    Queue(1, kSampleSize, sizeof(KSSTREAM_HEADER));
    Queue(1, kSampleSize, sizeof(KSSTREAM_HEADER) + 16);
    Queue(1, kSampleSize, sizeof(FrameHeader));
    const unsigned long flags = KS_VIDEO_FLAG_FRAME | KS_VIDEO_FLAG_I_FRAME;
    ASSERT_EQ(kSuccess, Frames(3, 1000, flags));
    // Nothing was written past the shorter headers (the class would have stopped).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1000u, Done(i).dataUsed);
    // dwFrameFlags lies within the 16 bytes this header had room for, so a partly written frame
    // information would show here.
    EXPECT_EQ(0u, headers_[1]->info.dwFrameFlags);
    const KS_FRAME_INFO& info = headers_[2]->info;
    EXPECT_EQ(3, info.PictureNumber);
    EXPECT_EQ(0, info.DropCount);
    EXPECT_EQ(flags, info.dwFrameFlags);
}

// The dropped-frames property after 10 frames of which 2 found no buffer: picture number 10, drop count 2.
TEST_F(SourceTest, DroppedFramesAreCountedAndReported)
{
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S frames = {};
    unsigned long returned = 0;
    EXPECT_EQ(kBufferTooSmall, StreamProperty(PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT,
                                              &frames, sizeof(frames), &returned))
        << "a bare KSPROPERTY is shorter than the property the item asks for";
    ASSERT_EQ(kSuccess, DroppedFrames(&frames, &returned));
    // 24 bytes of KSPROPERTY, two 8-byte counters and the 4-byte average, padded to a multiple of
    // 8.
    EXPECT_EQ(48u, returned);
    EXPECT_EQ(0, frames.PictureNumber);
    EXPECT_EQ(kSampleSize, frames.AverageFrameSize) << "before any frame: the format's sample size";

    // Frames 1 to 8 take the eight reads; 9 and 10 find the queue empty and are dropped. They
    // still count as pictures but not in the average, which would otherwise be 8000 / 10 = 800.
    Queue(8);
    ASSERT_EQ(kSuccess, Frames(10, 1000));
    for (int i = 0; i < 8; ++i)
        Done(i);
    ASSERT_EQ(kSuccess, DroppedFrames(&frames, &returned));
    EXPECT_EQ(10, frames.PictureNumber);
    EXPECT_EQ(2, frames.DropCount);
    EXPECT_EQ(1000u, frames.AverageFrameSize) << "8000 bytes in 8 delivered frames";
    std::vector<unsigned long> events = Events(kSource);
    EXPECT_EQ(2, std::count(events.begin(), events.end(), (unsigned long)KSTEST_EV_NO_BUFFER));

    // The next frame's information counts the dropped ones too.
    Queue(1);
    ASSERT_EQ(kSuccess, Frames(1, 1000));
    Done(8);
    EXPECT_EQ(11, headers_[8]->info.PictureNumber);
    EXPECT_EQ(2, headers_[8]->info.DropCount);
}

// A client buffer smaller than a sample of the format gets the part that fits, and says so. The buffer ends
// where an inaccessible page begins, so a write past it faults at once.
TEST_F(SourceTest, AFrameIsCutToTheClientsBuffer)
{
    const unsigned long size = 1000, page = 4096;
    unsigned char* pages = (unsigned char*)VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, pages);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    // At offset 4096 - 1000 = 3096, so the last byte of the buffer is the last one of the
    // accessible page.
    unsigned char* buffer = pages + page - size;
    FrameHeader header;
    KsClassRequest* read = Read(stream_, &header, buffer, size);
    // The frame claims a whole sample, yet the completion has to report the 1000 bytes that fit.
    ASSERT_EQ(kSuccess, Frames(1, kSampleSize));
    KsClassCompletion done = Completion(read);
    KsClassRelease(read);
    EXPECT_EQ(kSuccess, done.status);
    EXPECT_EQ(size, done.dataUsed);
    EXPECT_EQ(std::vector<unsigned char>(size, 1), std::vector<unsigned char>(buffer, buffer + size));
    KsTestState state = State();
    // Must stop the test when the log is empty: logCount is unsigned, and logCount - 1 would index
    // far outside it.
    ASSERT_GE(state.logCount, 1u);
    EXPECT_EQ((unsigned long)KSTEST_EV_CAPTURE, state.log[state.logCount - 1].event);
    EXPECT_EQ(size, state.log[state.logCount - 1].value) << "the stream was given the buffer's size";
    // The pages may go only now that the read has completed and the buffer has been compared.
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(SourceTest, AllocatorFramingAndOtherStreamProperties)
{
    KSALLOCATOR_FRAMING framing = {};
    unsigned long returned = 0;
    ASSERT_EQ(kSuccess, StreamProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, &framing,
                                       sizeof(framing), &returned));
    // The size of KSALLOCATOR_FRAMING, six fields of 4 bytes.
    EXPECT_EQ(24u, returned);
    EXPECT_EQ(4u, framing.Frames);
    EXPECT_EQ(kSampleSize, framing.FrameSize);
    // Published only for getting, and nothing else is published.
    KSPROPERTY property = {};
    // Built by hand because StreamProperty always asks with the get flag.
    property.Set = KSPROPSETID_Connection;
    property.Id = KSPROPERTY_CONNECTION_ALLOCATORFRAMING;
    property.Flags = KSPROPERTY_TYPE_SET;
    EXPECT_EQ(kNotFound, KsClassStreamProperty(stream_, &property, sizeof(property), &framing, sizeof(framing),
                                               &returned));
    EXPECT_EQ(kNotFound, StreamProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &framing,
                                        sizeof(framing), &returned));
}

}  // namespace
