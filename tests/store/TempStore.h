#pragma once

#include "DataManage/GameUtils.h"
#include "TempDataHome.h"

#include <memory>

// A fresh store in a home of the test's own, installed as the process's store while the test
// runs (the record lists read through it).
class TempStore : public TempDataHome {
  protected:
    void SetUp() override {
        TempDataHome::SetUp();
        store_ = std::make_unique<tavrel::GameUtils>();
        tavrel::gDataManager = store_.get();
    }
    void TearDown() override {
        tavrel::gDataManager = nullptr;
        store_.reset();
        TempDataHome::TearDown();
    }

    std::unique_ptr<tavrel::GameUtils> store_;
};
