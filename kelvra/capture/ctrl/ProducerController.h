#pragma once

#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/Producer.h"

namespace qd::ctrl {

// The controller item of a producer: state changes start and stop it, and
// clock ticks present its video.
class ProducerController : public ControllerItem {
 public:
  // Holds `producer`.
  ProducerController(Producer* producer, CtrlClock* clock, CallBackDelayer* delayer);

  // The first call prepares the producer; every call returns its result.
  std::int32_t Prepare() override;
  // The last call unprepares the producer.
  std::int32_t Unprepare() override;

  const char* GetClassName() const override;
  std::int32_t Command(std::int32_t a, std::int32_t b, bool flagged) override;
  std::int64_t GetDuration() override;
  std::int64_t GetVideoFrameDuration() override;
  void StateApplied(std::int32_t state) override;
  void PresentUntil(std::int64_t mediaTime) override;
  qd::property::IPropertySet* GetProducerProperties() override;
  void* GetDevice() override;
  Producer* GetProducer() override;

 protected:
  ~ProducerController() override;

 private:
  Producer* producer_;
};

}  // namespace qd::ctrl
