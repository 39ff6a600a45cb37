// A machine test with the kit's test application running: for tests that
// need the machine's fonts or drive (the test links machine_testing).
#pragma once

#include <machine/MachineTest.h>

#include "TestApplication.h"

namespace VN::Testing {

class ApplicationMachineTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    machine::MachineTest::SetUp();
    app = TestApplication::Create(LControlFactory::Create(StringT<WCHAR, char>(u"Test")));
  }
  void TearDown() override {
    app = RCPtr<TestApplication>();
    machine::MachineTest::TearDown();
  }

  RCPtr<TestApplication> app;
};

}  // namespace VN::Testing
