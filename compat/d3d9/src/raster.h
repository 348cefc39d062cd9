// The CPU rasterizer behind the device: commands recorded per render target and run in
// horizontal bands over a pool of threads. Each band sees every command in order, so the
// output does not depend on the number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9/hooks.h"

namespace compat::d3d9::detail {

// 32-bit pixels in memory order B, G, R, A (0xAARRGGBB as a little-endian word).
struct PixelView {
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
    bool hasAlpha = true;
    bool alphaFull = false;  // no alpha, and every alpha byte is 255 already: nothing else writes them
};

struct ClearMap;

struct SamplerBinding {
    const std::uint32_t* bits = nullptr;  // null: no texture
    int width = 0;
    int height = 0;
    int pitch = 0;  // in pixels
    std::uint8_t addressU = 3;
    std::uint8_t addressV = 3;
    std::uint8_t magFilter = 2;
    std::uint8_t minFilter = 2;
    // Where the texture is clear (clearmap.h), or null: not known.
    const ClearMap* clearMap = nullptr;
};

struct StageOps {
    std::uint8_t colorOp = 1, colorArg1 = 2, colorArg2 = 1;
    std::uint8_t alphaOp = 1, alphaArg1 = 2, alphaArg2 = 1;
};

constexpr int kStages = 8;

struct DrawState {
    bool blendEnable = false;
    std::uint8_t srcBlend = 2;  // ONE
    std::uint8_t dstBlend = 1;  // ZERO
    StageOps stages[kStages];
    SamplerBinding samplers[kStages];
    std::shared_ptr<const IPixelProgram> program;
    std::shared_ptr<const void> programData;  // keeps the constants snapshot alive
};

// The engine's vertex, format 0x1C4.
struct Vertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u, v;
};
static_assert(sizeof(Vertex) == 32);

// Interpolated attributes: u, v, diffuse r g b a, specular r g b a (colours 0..255).
constexpr int kAttrs = 10;

// The fields a band reads first come first, with the texture planes (the first of `plane`)
// right after them: a few neighbouring cache lines, fetched ahead of the triangle (runRows).
// Trivial on purpose: a block of set-ups (Batch) is allocated, not written, so that a frame of
// a few triangles brings only the first pages of its 440 kB into memory. Every slot is set up
// before it is read.
struct TriSetup {
    int state;
    int minX, maxX, minY, maxY;  // covered pixel box, clipped to the target (empty: minY > maxY)
    std::int64_t X[3], Y[3];  // snapped positions, 1/256 pixel
    // For the fast paths, worked out once here rather than in every band the triangle reaches:
    // each edge's column bound at row minY and its change per row, as quotient and remainder
    // (rowwalk.h, EdgeWalk); stage 0's filter and texel steps in 32.32; the flat diffuse colour.
    std::int64_t walkQ[3], walkR[3], walkQs[3], walkRs[3];
    std::int64_t fixedU0, fixedV0;
    std::uint32_t flatColor;
    bool linear0;
    bool flatDiffuse;  // the four diffuse planes are constant
    double plane[kAttrs][3];  // value = c + dx * px + dy * py
};

// A state's draw path under the fast paths, worked out once per run rather than for every
// triangle in every band (raster.cpp).
struct StatePlan {
    std::uint8_t blend = 0;  // how it blends
    std::uint8_t mode = 0;   // how it shades
    bool skipClear = false;  // clear texels may be skipped
    int active = 0;          // texture stages in use
    const PixelKernel* kernel = nullptr;
};

struct LineSetup {
    int state = 0;
    bool point = false;
    double x0, y0, x1, y1;
    float a0[kAttrs], a1[kAttrs];
};

struct Command {
    enum Kind { Clear, Triangles, Lines } kind;
    std::uint32_t color = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clear rectangle, half-open
    int first = 0, count = 0;
};

class Batch {
public:
    explicit Batch(PixelView target = {}) : m_target(target) {}
    ~Batch() { settle(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    const PixelView& target() const { return m_target; }
    void setTarget(PixelView t);
    bool empty() const { return m_commands.empty(); }

    void clear(std::uint32_t color, int x0, int y0, int x1, int y1);
    // Adds the state; draws after this use it.
    void setState(const DrawState& state);
    void triangles(const Vertex* v, const int* index, int triangleCount);
    void lines(const Vertex* v, const int* index, int lineCount);
    void points(const Vertex* v, int count);

    // Sets up the triangles added since the last call on the pool's workers (threads > 1),
    // while the caller goes on adding draws. The set-ups read the triangles, states and
    // clipped fans added before; the calls that could move those (or change the target) wait
    // for them first, and so does any other use of the pool.
    void setUpAhead(unsigned threads);
    // Runs every command into the target, then forgets them.
    void execute(unsigned threads, bool fastPaths);
    // One band of rows [y0, y1) of every command (called from the pool).
    void runBand(int y0, int y1, bool fastPaths) const;
    // One planned band: its rows and only the triangles that reach them.
    bool planned() const { return !m_jobs.empty(); }
    void runJob(int job, bool fastPaths) const;

private:
    struct Job {
        int y0, y1;  // rows, half-open
        int binBegin, binEnd;  // its triangles in m_bins
    };
    // A drawn triangle, set up when the batch runs (in parallel); or, when it had to be
    // clipped, one triangle of its fan, set up when drawn (m_clipped[clipped]).
    struct TriInput {
        Vertex v[3];
        int state;
        int clipped;  // -1: not clipped
    };
    void planJobs();
    void runRows(int y0, int y1, bool fastPaths, const int* bin, const int* binEnd) const;
    void addTriangle(const Vertex& a, const Vertex& b, const Vertex& c, int state);
    void addClippedPolygon(double (*p)[2 + kAttrs], int n, int state);
    bool setupTriangle(const double* a, const double* b, const double* c, int state, const DrawState* states,
                       TriSetup& t) const;
    void setupInputs(unsigned threads);
    void reserveTris(std::size_t n);
    void beginRun();
    void settle();
    void settleBeforeAdding(std::size_t triangles);
    static void SetupChunk(void* batch, int chunk);

    PixelView m_target;
    std::vector<DrawState> m_states;
    std::vector<StatePlan> m_plans;  // per state, fast paths only
    bool m_wide = false;             // WideVectors() for this run
    std::vector<TriInput> m_input;     // one per triangle slot, in drawing order
    std::vector<TriSetup> m_clipped;
    // The slots' set-ups (as many as m_input), not zeroed on every run. In blocks, so that
    // growing keeps them in place while a frame's draws are set up one after the other.
    static constexpr std::size_t kTriBlock = 1024;
    std::vector<std::unique_ptr<TriSetup[]>> m_triBlocks;
    TriSetup& tri(std::size_t i) const { return m_triBlocks[i / kTriBlock][i % kTriBlock]; }
    struct BandRange {
        int j0, j1;  // the bands of kBandRows rows that a triangle reaches; none when j0 > j1
    };
    std::vector<BandRange> m_bandRange;  // per slot
    // Slots [0, m_setUp) are set up, or being set up by the pool run m_ahead (0: none).
    // SetupChunk's jobs cover slots [from, end); while draws are added, it reads the vectors
    // through the pointers taken when the run began.
    struct SetupRun {
        std::size_t from, end;
        const TriInput* input;
        const TriSetup* clipped;
        const DrawState* states;
        BandRange* bandRange;
    };
    std::size_t m_setUp = 0;
    unsigned long m_ahead = 0;
    SetupRun m_run{};
    std::vector<LineSetup> m_lines;
    std::vector<Command> m_commands;
    std::vector<Job> m_jobs;
    std::vector<int> m_bins;
};

// Texture sampling shared by the rasterizer and the pixel-program seam.
std::uint32_t SampleTexel(const SamplerBinding& s, double u, double v);

// Runs fn(0..jobs-1) over the pool and the calling thread; returns when all are done.
void ParallelFor(unsigned threads, int jobs, void (*fn)(void*, int), void* ctx);
// Starts fn(0..jobs-1) on the pool's workers and returns at once with a ticket (0: nothing
// started, as with one thread). ParallelFinish(ticket) has the caller take the jobs left and
// returns when all are done; any other use of the pool finishes the run first.
unsigned long ParallelStart(unsigned threads, int jobs, void (*fn)(void*, int), void* ctx);
void ParallelFinish(unsigned long ticket);
// Whether the workers still have jobs of the started run `ticket` to do.
bool ParallelBusy(unsigned long ticket);
// Test seam: on, a started run does nothing until it is finished (by ParallelFinish or any
// other use of the pool), so that whatever the caller changes meanwhile is seen by its jobs.
void DeferStartedRuns(bool on);

}  // namespace compat::d3d9::detail
