#pragma once
// File helpers over platform file handles, with the optional access log
// "FileAccess.Log", and folder deletion.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"

// The 16-bit answer of a failed delete (low half of the 32-bit answer).
constexpr int kFailedDeleteCode = 0xD4FA;

// The access log: "FileAccess.Log" in the current folder, written while the
// DWORD value "FileAccess" under "Software\VORNE\Lumo Host\Debug" is
// non-zero (read afresh at every open and close).
constexpr const char* kFileAccessLogName = "FileAccess.Log";
bool FileAccessLogEnabled();

// Opens an existing file for reading and writing, or for reading only when
// it is marked read-only or opening for writing fails. An unopened File when
// it cannot be opened.
vbp::File OpenDataFile(std::string_view path);
// Bytes read (0 at the end), or -1 when n <= 0, the handle is not open, the
// buffer is smaller than n or the read fails.
int ReadDataFile(int n, std::span<uint8_t> buffer, vbp::File& handle);
// The platform's file-pointer move: the low 32 bits of the new position
// (high 32 bits in *high when high is given; distance is then the low half of
// a 64-bit distance), or 0xFFFFFFFF on failure. method 0 begin, 1 current,
// 2 end.
uint32_t SeekDataFile(vbp::File& handle, int distance, int* high, int method);
// Closes an open handle; logs "Close".
void CloseDataFile(vbp::File& handle);
// One line of text, as CDataFileLocator::ReadLine reads it from a stream.
char* ReadDataLine(vbp::File& handle, char* buffer, int size);

// 0, or kFailedDeleteCode.
int DeleteDataFile(std::string_view path);
// Empties a folder (keepFolder non-zero) or removes it with everything in it.
// Links are removed as links and never followed; an empty path or the root
// is refused. 0, or kFailedDeleteCode.
int DeleteFolderTree(std::string_view folder, int keepFolder);
// Appends text to a file opened in text mode; nothing when it cannot open.
void AppendTextToFile(std::string_view path, std::string_view text);
