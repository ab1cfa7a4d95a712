// Threshold matrices of the sample halftone data sets: one chunk per
// resolution ratio (701 1:1, 704 1:2, 702 2:1, 703 4:1), each a blue-noise
// matrix made by void-and-cluster ranking with a Gaussian filter that is
// stretched by the dot aspect of its ratio, so that the dots are spread
// evenly on paper. The chunks use the three forms the reader takes (tagged
// type 2, tagged type 1 in row order, "0123"). Also the fuzz seeds of the
// matrix reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "screening/threshold_matrix.h"
#include "tools/sample_gen/sample_writer.h"

namespace vbsample {
namespace {

// Highest threshold + 1: matrix values spread evenly over the dot tables'
// 4080 scale, so that a level with threshold t covers t / 4080 of a patch.
constexpr int kThresholdScale = 4080;

class VoidAndCluster {
public:
    VoidAndCluster(int width, int height, double aspectX, double aspectY)
        : w_(width), h_(height), ones_(size_t(width) * height, 0), energy_(ones_.size(), 0.0)
    {
        constexpr double sigma = 1.5;
        rx_ = int(std::ceil(3.0 * sigma / aspectX));
        ry_ = int(std::ceil(3.0 * sigma / aspectY));
        for (int dy = -ry_; dy <= ry_; ++dy)
            for (int dx = -rx_; dx <= rx_; ++dx) {
                const double px = dx * aspectX;
                const double py = dy * aspectY;
                kernel_.push_back(std::exp(-(px * px + py * py) / (2 * sigma * sigma)));
            }
        tilesX_ = (w_ + kTile - 1) / kTile;
        tilesY_ = (h_ + kTile - 1) / kTile;
        const int tiles = tilesX_ * tilesY_;
        leaves_ = 1;
        while (leaves_ < tiles) leaves_ *= 2;
        bestOne_.assign(size_t(leaves_), -1);
        bestZero_.assign(size_t(leaves_), -1);
        treeOne_.assign(size_t(2 * leaves_), -1);
        treeZero_.assign(size_t(2 * leaves_), -1);
        dirty_.assign(size_t(tiles), 0);
        for (int t = 0; t < tiles; ++t) MarkDirty(t);
    }

    // Ranks 0..w*h-1: the order in which pixels turn on.
    std::vector<int> Ranks(uint32_t seed)
    {
        const int n = w_ * h_;
        InitialPattern(seed, n / 10);
        std::vector<int> rank(size_t(n), 0);
        const std::vector<uint8_t> initial = ones_;
        const std::vector<double> initialEnergy = energy_;
        int count = int(std::count(ones_.begin(), ones_.end(), 1));
        // Phase 1: the tightest clusters of the initial pattern rank lowest last.
        for (int r = count - 1; r >= 0; --r) {
            const int at = Find(true);
            Set(at, 0);
            rank[size_t(at)] = r;
        }
        ones_ = initial;
        energy_ = initialEnergy;
        for (int t = 0; t < tilesX_ * tilesY_; ++t) MarkDirty(t);
        // Phases 2 and 3: the largest void of the ones is the tightest cluster
        // of the zeros, so one rule fills the rest.
        for (int r = count; r < n; ++r) {
            const int at = Find(false);
            Set(at, 1);
            rank[size_t(at)] = r;
        }
        return rank;
    }

private:
    static constexpr int kTile = 8;

    void InitialPattern(uint32_t seed, int count)
    {
        uint32_t s = seed;
        for (int placed = 0; placed < count;) {
            s = s * 1664525u + 1013904223u;
            const int at = int((s >> 8) % uint32_t(w_ * h_));
            if (ones_[size_t(at)] == 0) {
                Set(at, 1);
                ++placed;
            }
        }
        // Move the tightest cluster to the largest void until that changes nothing.
        // Converges in a few thousand swaps; the guard bounds a pattern that cycles.
        for (int guard = 0; guard < 4096; ++guard) {
            const int cluster = Find(true);
            Set(cluster, 0);
            const int hole = Find(false);
            Set(hole, 1);
            if (hole == cluster) break;
        }
    }

    void MarkDirty(int t)
    {
        if (dirty_[size_t(t)] == 0) {
            dirty_[size_t(t)] = 1;
            dirtyList_.push_back(t);
        }
    }

    // The energy is the sum of the filter over the ones, on the torus: the
    // matrix tiles the page without a seam.
    void Set(int at, uint8_t value)
    {
        if (ones_[size_t(at)] == value) return;
        ones_[size_t(at)] = value;
        const double sign = value ? 1.0 : -1.0;
        const int x0 = at % w_;
        const int y0 = at / w_;
        const double* kernel = kernel_.data();
        double* energy = energy_.data();
        for (int dy = -ry_; dy <= ry_; ++dy) {
            int y = y0 + dy;
            y += y < 0 ? h_ : (y >= h_ ? -h_ : 0);
            double* row = energy + size_t(y) * w_;
            for (int dx = -rx_; dx <= rx_; ++dx, ++kernel) {
                int x = x0 + dx;
                x += x < 0 ? w_ : (x >= w_ ? -w_ : 0);
                row[x] += sign * *kernel;
            }
            // The tiles the row touched: the span wraps at most once.
            const int tileRow = (y / kTile) * tilesX_;
            for (int dx = -rx_; dx <= rx_; dx += kTile) {
                int x = x0 + dx;
                x += x < 0 ? w_ : (x >= w_ ? -w_ : 0);
                MarkDirty(tileRow + x / kTile);
            }
            int last = x0 + rx_;
            last += last >= w_ ? -w_ : 0;
            MarkDirty(tileRow + last / kTile);
        }
    }

    // Keeps, per 8x8 tile, the ones pixel of largest energy and the zeros
    // pixel of smallest energy (the first on a tie).
    void RefreshTile(int t)
    {
        const int tx = t % tilesX_;
        const int ty = t / tilesX_;
        int one = -1;
        int zero = -1;
        double oneEnergy = 0.0;
        double zeroEnergy = 0.0;
        const uint8_t* ones = ones_.data();
        const double* energy = energy_.data();
        const int yEnd = std::min(h_, (ty + 1) * kTile);
        const int xEnd = std::min(w_, (tx + 1) * kTile);
        for (int y = ty * kTile; y < yEnd; ++y)
            for (int x = tx * kTile; x < xEnd; ++x) {
                const int i = y * w_ + x;
                const double e = energy[i];
                if (ones[i]) {
                    if (one < 0 || e > oneEnergy) {
                        one = i;
                        oneEnergy = e;
                    }
                } else if (zero < 0 || e < zeroEnergy) {
                    zero = i;
                    zeroEnergy = e;
                }
            }
        bestOne_[size_t(t)] = one;
        bestZero_[size_t(t)] = zero;
        dirty_[size_t(t)] = 0;
    }

    // The better of two candidates: larger energy for clusters, smaller for
    // voids, the first pixel on a tie, a missing one (-1) never.
    int Better(bool cluster, int a, int b) const
    {
        if (a < 0) return b;
        if (b < 0) return a;
        const double ea = energy_[size_t(a)];
        const double eb = energy_[size_t(b)];
        if (ea == eb) return std::min(a, b);
        return (cluster ? ea > eb : ea < eb) ? a : b;
    }

    // Tightest cluster among the ones (largest energy) or largest void among
    // the zeros (smallest energy): the changed tiles are rescanned and their
    // candidates carried up a tournament over all tiles.
    int Find(bool cluster)
    {
        for (const int t : dirtyList_) {
            RefreshTile(t);
            for (int node = (leaves_ + t) / 2; node >= 1; node /= 2) {
                const int l = 2 * node, r = 2 * node + 1;
                const auto pick = [&](std::vector<int>& tree, const std::vector<int>& best, bool c) {
                    const int a = l >= leaves_ ? best[size_t(l - leaves_)] : tree[size_t(l)];
                    const int b = r >= leaves_ ? best[size_t(r - leaves_)] : tree[size_t(r)];
                    tree[size_t(node)] = Better(c, a, b);
                };
                pick(treeOne_, bestOne_, true);
                pick(treeZero_, bestZero_, false);
            }
        }
        dirtyList_.clear();
        if (leaves_ == 1) return cluster ? bestOne_[0] : bestZero_[0];
        return cluster ? treeOne_[1] : treeZero_[1];
    }

    int w_;
    int h_;
    int rx_ = 0;
    int ry_ = 0;
    int tilesX_ = 0;
    int tilesY_ = 0;
    int leaves_ = 1;
    std::vector<uint8_t> ones_;
    std::vector<double> energy_;
    std::vector<double> kernel_;
    std::vector<int> bestOne_;
    std::vector<int> bestZero_;
    std::vector<int> treeOne_;
    std::vector<int> treeZero_;
    std::vector<uint8_t> dirty_;
    std::vector<int> dirtyList_;
};

std::vector<int16_t> BlueNoiseMatrix(int width, int height, double aspectX, double aspectY, uint32_t seed)
{
    VoidAndCluster vc(width, height, aspectX, aspectY);
    const std::vector<int> rank = vc.Ranks(seed);
    const int64_t n = int64_t(width) * height;
    std::vector<int16_t> values(rank.size());
    for (size_t i = 0; i < rank.size(); ++i) values[i] = static_cast<int16_t>(int64_t(rank[i]) * kThresholdScale / n);
    return values;
}

struct MatrixChunk {
    int id;
    int width;
    int height;
    double aspectX;  // physical width of a dot column relative to a row
    double aspectY;
    int form;  // 2 tagged type 2, 1 tagged type 1, 0 "0123"
};

// Ratio codes: 701 equal resolutions, 704 vertical twice horizontal (dots
// twice as wide as tall), 702 horizontal twice vertical, 703 four times.
// Each is as large as its form carries without a tile that shows: the
// "0123" form holds at most 512 x 256 entries, the tagged forms any power of
// two, of which 1024 x 1024 (36 mm at 720 dpi) repeats beyond what a page
// shows as a pattern and is ranked in a few seconds.
constexpr MatrixChunk kChunks[] = {
    {701, 1024, 1024, 1.0, 1.0, 2},
    {704, 1024, 1024, 1.0, 0.5, 1},
    {702, 512, 256, 0.5, 1.0, 0},
    {703, 1024, 1024, 0.25, 1.0, 2},
};

// Start offsets of the inks inside the matrix, spread so that no two inks
// share a threshold at the same pixel.
void FillOffsets(MatrixChunkSpec& layout)
{
    const int w = layout.width;
    const int h = layout.height;
    const auto y = [h](int at256) { return int16_t(at256 * h / 256); };
    const int16_t base[8][2] = {{int16_t(w / 4), y(64)},      {int16_t(3 * w / 4), y(36)},
                                {int16_t(w / 2), y(32)},      {0, 0},
                                {int16_t(w / 8), y(160)},     {int16_t(w / 2), y(96)},
                                {int16_t(5 * w / 8), y(200)}, {int16_t(7 * w / 8), y(128)}};
    for (int k = 0; k < 8; ++k) {
        if (k < 4) std::copy(base[k], base[k] + 2, layout.offsets4[k]);
        if (k < 6) std::copy(base[k], base[k] + 2, layout.offsets6[k]);
        if (k < 7) std::copy(base[k], base[k] + 2, layout.offsets7[k]);
        std::copy(base[k], base[k] + 2, layout.offsets8[k]);
    }
}

std::vector<uint8_t> EncodeChunk(const MatrixChunk& chunk, const std::vector<int16_t>& rowOrder)
{
    if (chunk.form == 0) return HtWriteMatrix0123(chunk.width, rowOrder);
    MatrixChunkSpec layout;
    layout.type = chunk.form;
    layout.width = chunk.width;
    layout.height = chunk.height;
    layout.headerByte26 = 3;
    layout.values = rowOrder;
    FillOffsets(layout);
    return HtWriteMatrixChunk(layout);
}

// The data-set file of a chunk: its number written over the digits before
// the extension of the data set's name.
std::string ChunkFileName(std::string_view dataSet, int id)
{
    std::string name(dataSet);
    const size_t dot = name.rfind('.');
    size_t end = dot == std::string::npos ? name.size() : dot;
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') --begin;
    std::string digits = std::to_string(id);
    if (digits.size() < end - begin) digits.insert(0, end - begin - digits.size(), '0');
    return name.substr(0, begin) + digits + name.substr(end);
}

void WriteFuzzSeeds(const SampleFolders& folders)
{
    // Small matrices of every form and a few damaged ones.
    std::vector<int16_t> small(16 * 16);
    for (size_t i = 0; i < small.size(); ++i) small[i] = int16_t((i * 37) % 4080);
    MatrixChunkSpec layout;
    layout.width = 16;
    layout.height = 16;
    layout.values = small;
    FillOffsets(layout);
    const std::vector<uint8_t> type2 = HtWriteMatrixChunk(layout);
    layout.type = 1;
    const std::vector<uint8_t> type1 = HtWriteMatrixChunk(layout);
    layout.entryOrder = 1;
    layout.values = HtMatrixToBlockOrder(16, 16, small);
    const std::vector<uint8_t> type1Block = HtWriteMatrixChunk(layout);
    std::vector<int16_t> full(256 * 256);
    for (size_t i = 0; i < full.size(); ++i) full[i] = int16_t((i * 7919) % 4080);
    const std::vector<uint8_t> form0123 = HtWriteMatrix0123(256, full);
    WriteFuzzSeed(folders, "threshold_matrix", "tagged_type2", type2);
    WriteFuzzSeed(folders, "threshold_matrix", "tagged_type1", type1);
    WriteFuzzSeed(folders, "threshold_matrix", "tagged_type1_block_order", type1Block);
    WriteFuzzSeed(folders, "threshold_matrix", "form_0123", form0123);
    WriteFuzzSeed(folders, "threshold_matrix", "truncated_type2",
                  std::span<const uint8_t>(type2.data(), type2.size() / 2));
    WriteFuzzSeed(folders, "threshold_matrix", "truncated_0123", std::span<const uint8_t>(form0123.data(), 40));
}

void WriteThresholdMatrices(const SamplePrinter& printer, const SampleFolders& folders)
{
    // The matrices are ranked side by side, each from its own seed.
    std::vector<std::vector<int16_t>> matrices(std::size(kChunks));
    {
        std::vector<std::jthread> workers;
        for (size_t i = 0; i < std::size(kChunks); ++i)
            workers.emplace_back([&matrices, i] {
                const MatrixChunk& c = kChunks[i];
                matrices[i] = BlueNoiseMatrix(c.width, c.height, c.aspectX, c.aspectY, 0x5EED0701u + uint32_t(i));
            });
    }
    for (size_t i = 0; i < std::size(kChunks); ++i) {
        const MatrixChunk& chunk = kChunks[i];
        const std::vector<uint8_t> bytes = EncodeChunk(chunk, matrices[i]);
        for (std::string_view folder : {"VpTh\\", "VpTh2\\"})
            for (std::string_view dataSet : {printer.halftoneDataSet, printer.halftoneDataSetOther})
                WriteSampleFile(folders.InPrinter(std::string(folder) + ChunkFileName(dataSet, chunk.id)), bytes);
    }
    WriteFuzzSeeds(folders);
}

SampleWriter threshold_matrix_writer{"threshold matrices", &WriteThresholdMatrices};

}  // namespace
}  // namespace vbsample
