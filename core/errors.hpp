// Errors: the error table, the error state, raise_error and the report.
//
// Every failure ends in raise_error, which throws one exception type. Only the
// immediate loop (and the ON ERROR trap) catch it; nothing else returns an
// error status. Host bugs are assertions, not BASIC errors.
#pragma once

#include <cstdint>

namespace core {

// Error numbers, as ERR reports them.
enum ErrorNumber : int {
    kErrSilent = 0,
    kErrTooBig = 1,
    kErrDivisionByZero = 2,
    kErrBadProgram = 3,
    kErrSyntax = 4,
    kErrNoSpace = 5,
    kErrLineTooLong = 6,
    kErrNoSuchLine = 7,
    kErrInterpreter = 8,
    kErrStringTooLong = 9,
    kErrNoSuchVariable = 10,
    kErrArray = 11,
    kErrNoOfSubscripts = 12,
    kErrBadSubscript = 13,
    kErrTypeMismatch = 14,
    kErrCtrlC = 15,
    kErrNoRepeat = 16,
    kErrEscape = 17,
    kErrBadDim = 18,
    kErrTooManyArrays = 19,
    kErrAccessDenied = 20,
    kErrPathNotFound = 21,
    kErrTooManyFiles = 22,
    kErrWritingFile = 23,
    kErrInvalidAccess = 24,
    kErrFileNotFound = 25,
    kErrIncompatible = 26,
    kErrStringExpression = 27,
    kErrWrongFor = 28,
    kErrNoFor = 29,
    kErrChannel = 30,
    kErrReadPastEnd = 31,
    kErrOnRange = 32,
    kErrNoSuchFnProc = 33,
    kErrNoFnProc = 34,
    kErrNoGosub = 35,
    kErrUnprintable = 36,
    kErrStop = 37,
    kErrCantCont = 38,
    kErrDeleteRange = 39,
    kErrBadDate = 40,
    kErrUnterminatedIf = 41,
    kErrWhileWithoutWend = 42,
    kErrWendWithoutWhile = 43,
    kErrOutOfData = 44,
    kErrUnmatchedParameters = 45,
    kErrProgramTooBig = 46,
    kErrImpossibleRenumber = 47,
    kErrBadRestore = 48,
    kErrMismatchRows = 49,
    kErrBadFileType = 50,
    kErrArithmetic = 51,
    kErrStackOverflow = 52,
    kErrNeedsDos2 = 53,
    kErrBadCommand = 54,
    kErrNegativeRoot = 55,
    kErrLogRange = 56,
    kErrFixedOverflow = 57,
    kErrNegativePower = 58,
    kErrAccuracyLost = 59,
    kErrArgument = 60,
    kErrBadDrive = 61,
    kErrDiscFull = 62,
    kErrOperatingSystem = 63,
    kErrFnProcEntry = 64,
    kErrNoOnError = 65,
};

// The one exception type. It carries the error number (already reduced to its
// low 8 bits for ERR, the full number for the message choice) and, for error 8,
// the sub-code character naming the check that failed.
struct BasicError {
    int number;
    char subcode;
};

// Records the error (number, line, position, report text), switches off output
// capture and sound, then throws. Never returns.
[[noreturn]] void raise_error(int number, char subcode = 0);

// The message of error n exactly as printed (leading and trailing blanks kept);
// numbers past the end of the table give "Unprintable error ".
const char* error_message(int number);

// Error state, as ERR, ERL, REPORT, CONT and RESUME see it.
struct ErrorState {
    uint8_t number = 0;         // ERR
    uint16_t line = 0;          // ERL
    char report[50] = {};       // REPORT text, NUL terminated
    // Recorded position; text_block == 0 means "no position in a program".
    uint16_t text_block = 0;
    uint16_t current_line = 0;
    uint8_t statement_counter = 0;
    uint8_t statement_offset = 0;
    uint16_t text_position = 0;
    uint16_t on_error_depth = 0;
    uint8_t in_handler = 0;
};
extern ErrorState g_error;

}  // namespace core
