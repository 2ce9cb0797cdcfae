/* test_support.h: small helpers shared by the unit tests. */
#ifndef TELV_TEST_SUPPORT_H
#define TELV_TEST_SUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

/* A path for a scratch file of the running test, inside the build folder's
 * test-scratch/ (created on first use). */
std::string TestPath(const std::string& name);

/* The whole content of a file; empty when it cannot be read. */
std::vector<unsigned char> ReadFileBytes(const std::string& path);

/* Writes bytes to path; returns 1 on success. */
int WriteFileBytes(const std::string& path, const void* data, size_t size);

#endif
