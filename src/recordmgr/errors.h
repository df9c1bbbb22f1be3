// Error numbers of the record manager and their texts.
//
// Every public record-manager operation sets the OK flag and the error number
// (recordmgr.h); these are the numbers it can set. `ErrorMessage` gives the
// fixed English text of a number, the empty text for a number not in the
// table. The names below are the ones the code raises or callers test; the
// table in errors.cpp also holds the numbers that are never raised.
#pragma once

#include <string>

namespace keyrental::recordmgr {

// File access layer (DOS errors mapped to our numbers).
constexpr int kErrInvalidPathName = 9900;      // create: DOS 3
constexpr int kErrTooManyOpenFiles = 9901;     // create/open: DOS 4
constexpr int kErrFileNotFound = 9903;         // open/delete: DOS 2 or 3
constexpr int kErrInvalidHandle = 9904;        // close/seek/read/write: DOS 6
constexpr int kErrInvalidAccessMode = 9908;    // open: DOS 12
constexpr int kErrFileRead = 10070;            // fewer bytes read than asked
constexpr int kErrFileWrite = 10075;           // fewer bytes written than asked
constexpr int kErrDriveNotReady = 10110;       // critical error: drive not ready
constexpr int kErrUnexpectedDos = 10140;       // any other DOS error; lock violation
constexpr int kErrNetFlushHandles = 10150;     // commit without a free handle (network)

// Start-up, open and close.
constexpr int kErrPageStack = 10000;           // fewer than 8 page buffers
constexpr int kErrIndexCorrupt = 10010;        // index unusable, or update flag 1 at open
constexpr int kErrAlreadyOpen = 10011;
constexpr int kErrRecordLength = 10020;        // record length cannot hold the header
constexpr int kErrNoMemoryKeys = 10030;
constexpr int kErrInvalidKeyCount = 10050;     // CreateFileblock with more than 100 keys
constexpr int kErrCreateKeyLength = 10055;     // CreateFileblock: key length not 1 ... 30
constexpr int kErrTooManyKeys = 10060;         // data file states more than 100 keys
constexpr int kErrNotOpen = 10080;
constexpr int kErrNoMemoryFileblock = 10100;
constexpr int kErrPageLength = 10120;          // key header page length not 6 + 62 (K + 9)
constexpr int kErrKeyTooLong = 10125;          // AddKey text longer than the key length
constexpr int kErrWriteRecordZero = 10130;
constexpr int kErrDeleteRecordZero = 10135;
constexpr int kErrNotClosed = 10160;
constexpr int kErrRepairFailed = 10180;
constexpr int kErrDosVersion = 10190;
constexpr int kErrHandleMemory = 10191;
constexpr int kErrHandleTable = 10192;
constexpr int kErrCreateFileblock = 10320;     // CreateFileblock: files exist or cannot be made
constexpr int kErrDataCorrupt = 10430;         // data header or deleted-record chain corrupt

// Invalid key numbers, one per operation.
constexpr int kErrKeyNumberLocate = 10169;
constexpr int kErrKeyNumberFindRef = 10170;
constexpr int kErrKeyNumberClear = 10171;
constexpr int kErrKeyNumberNext = 10172;
constexpr int kErrKeyNumberPrev = 10173;
constexpr int kErrKeyNumberSearch = 10175;
constexpr int kErrKeyNumberAdd = 10178;
constexpr int kErrKeyNumberDelete = 10179;
constexpr int kErrKeyNumberSequential = 10390;

// Ordinary outcomes of searches and walks.
constexpr int kErrNoKeyNoLarger = 10210;       // SearchKey found nothing at or after the text
constexpr int kErrKeyNotFound = 10220;         // DeleteKey
constexpr int kErrDuplicateKey = 10230;        // AddKey
constexpr int kErrNoLargerKey = 10250;         // NextKey at the end
constexpr int kErrNextNotAllowed = 10255;      // NextKey with a lost position
constexpr int kErrNoSmallerKey = 10260;        // PrevKey at the start
constexpr int kErrPrevNotAllowed = 10265;      // PrevKey with a lost position
constexpr int kErrNoKeyAndRef = 10270;         // FindKeyAndRef direction 0

// Network and locking.
constexpr int kErrNetworkInit = 10310;
constexpr int kErrCloseLocked = 10321;
constexpr int kErrLockFailed = 10330;
constexpr int kErrUnlockFailed = 10340;
constexpr int kErrReadUnlockFailed = 10341;
constexpr int kErrOpenUnlockFailed = 10342;
constexpr int kErrOpenLockConflict = 10355;
constexpr int kErrNoMemoryLockState = 10356;

// Conflict numbers ("A lock prevents the operation"): a 10140 met by the
// operation is reported as its own number.
constexpr int kConflictClearKey = 10359;
constexpr int kConflictGetRecord = 10363;
constexpr int kConflictSearchKey = 10365;
constexpr int kConflictPutRecord = 10368;
constexpr int kConflictAddRecord = 10369;
constexpr int kConflictDeleteRecord = 10370;
constexpr int kConflictAddKey = 10371;
constexpr int kConflictDeleteKey = 10372;
constexpr int kConflictNextKey = 10373;
constexpr int kConflictPrevKey = 10374;
constexpr int kConflictUsedRecords = 10380;
constexpr int kConflictFindKeyAndRef = 10382;
constexpr int kConflictLocateKey = 10383;

// "Fileblock must be locked": changing operations without the lock.
constexpr int kMustLockPutRecord = 10375;
constexpr int kMustLockAddRecord = 10376;
constexpr int kMustLockDeleteRecord = 10377;
constexpr int kMustLockAddKey = 10378;
constexpr int kMustLockDeleteKey = 10379;

// The text of an error number (at most 255 characters); empty when the number
// is not in the table (0 included).
std::string ErrorMessage(int number);

}  // namespace keyrental::recordmgr
