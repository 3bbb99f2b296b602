/*
 * Decodes one short Q-encoded UTF-8 word as a quick check of Rfc2047::decode.
 */
#include <gtest/gtest.h>
#include "store/maildir/Rfc2047.h"
TEST(SummaryDecode, Smoke) { EXPECT_EQ(quillon::maildir::Rfc2047::decode("=?utf-8?q?a?="), "a"); }
