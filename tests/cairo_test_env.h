#pragma once
// Releases cairo's and fontconfig's process-wide caches (fonts, glyphs, X devices held by them)
// when the test program ends, so that the leak checker reports only leaks of our own.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

class CairoCaches : public ::testing::Environment {
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

inline ::testing::Environment* const CAIRO_CACHES = ::testing::AddGlobalTestEnvironment(new CairoCaches);
