// The test filter module, loaded from the test program's folder.
#pragma once

#include "comtest.h"
#include "testfilters.h"

#include <windows.h>
#include <dshow.h>

#include <string>

class TestModule
{
  public:
    TestModule();
    ~TestModule();
    bool Loaded() const { return module_ != nullptr; }
    static std::string Path();
    // Creates an object of the module through its class factory (no registry involved).
    HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv, IUnknown* outer = nullptr);
    LONG LiveObjects() const;

  private:
    HMODULE module_;
};
