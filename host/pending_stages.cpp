/*
 * Supplies a halftone stage and a weave stage without effect: their methods ignore the arguments,
 * keep no state and return constants, so they can be called in any order. EndPage answers 1 where
 * the other int methods answer 0. Each factory call makes a new object that the caller owns.
 */
#include "host/pending_stages.h"

namespace vbhost {
namespace {

class PendingHalftone final : public HalftoneStage {
public:
    int AllocWorkBuffers(int, std::span<uint8_t>) override { return 0; }
    void FreeWorkBuffers() override {}
    int PrepareJob(ParamExchange*) override { return 0; }
    int ProcessLines(const PageRecord&, uint8_t* const[2], int, int, int, const uint8_t* const[2]) override
    {
        return 0;
    }
    int EndJob(ParamExchange*) override { return 0; }
};

class PendingWeave final : public WeaveStage {
public:
    int StartJob(uint8_t* const[2], ParamExchange*) override { return 0; }
    int PutLineA(int, int, int) override { return 0; }
    int PutLineB(int, int, int) override { return 0; }
    int EndPage() override { return 1; }
    int EndJob() override { return 0; }
};

}  // namespace

std::unique_ptr<HalftoneStage> MakePendingHalftone() { return std::make_unique<PendingHalftone>(); }
std::unique_ptr<WeaveStage> MakePendingWeave() { return std::make_unique<PendingWeave>(); }

}  // namespace vbhost
