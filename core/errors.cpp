// The error table, the error entry (raise_error) and the error state.
#include "core/errors.hpp"

#include <cstring>

#include "core/execution.hpp"
#include "editions/edition.hpp"
#include "screen/sound.hpp"
#include "screen/vdu.hpp"

namespace core {

// Turns an error number into a message, a snapshot of where execution stood and a thrown
// BasicError. The snapshot in g_error outlives the unwinding, so the immediate loop can still
// print the line and statement. Each new error overwrites it, except on_error_depth and
// in_handler, which raise_error leaves alone.
ErrorState g_error;

namespace {

// Messages exactly as printed, leading and trailing blanks included.
constexpr const char* kMessages[] = {
    "",
    "Too big ",
    "Division by Zero ",
    "Bad Program ",
    "Syntax error ",
    "No space ",
    "Line too long ",
    "No such line ",
    "Interpreter error ",
    "String too long ",
    "No such variable ",
    "Array ",
    "No of subscripts ",
    "Bad subscript ",
    "Type mismatch ",
    "^C ",
    "No repeat ",
    "Escape ",
    "Bad Dim ",
    "Too Many Arrays ",
    " Access Denied ",
    " Path not found ",
    " Too many Files ",
    " Error writing or closing file ",
    " Invalid access ",
    " File not found ",
    " Incompatible program - executing cold start ",
    "String expression ",
    "Wrong FOR ",
    "No FOR ",
    "Channel ",
    "Read past end ",
    "ON range ",
    "No such FN/PROC ",
    "No FN/PROC ",
    "No GOSUB ",
    "Unprintable error ",
    "Stop ",
    "Can't CONT ",
    "DELETE range ",
    "Bad Date ",
    "Unterminated multi-line IF ",
    "WHILE without WEND ",
    "WEND without WHILE ",
    "Out of data ",
    "Unmatched Parameters ",
    "Program too big ",
    "Impossible Renumber - Program Corrupted ",
    "Bad Restore Target ",
    "Mismatch rows in arrays ",
    "Bad file type ",
    "Arithmetic error ",
    "Stack Overflow ",
    "Needs DOS 2.00 or higher ",
    "Bad Command ",
    "Negative root! ",
    "Logs of x>0 only! ",
    "Fixed point overflow ",
    "No powers of negatives ",
    "Accuracy lost ",
    "Argument ",
    "Bad drive ",
    "Not enough disc space ",
    "Operating system error ",
    "FN/PROC entered incorrectly ",
    "No ON ERROR ",
};
constexpr int kMessageCount = sizeof kMessages / sizeof kMessages[0];
// A message's index is its ErrorNumber; this checks the count, not the order.
static_assert(kMessageCount == 66, "error table has entries 0 to 65");

}  // namespace

// The upper limit is the current edition's last_error, not the table size, so that value must not
// exceed 65.
const char* error_message(int number) {
    if (number < 0 || number > editions::current().last_error) return kMessages[kErrUnprintable];
    return kMessages[number];
}

// g_error keeps the low 8 bits, the exception the whole number: 300 records 44, but its text is
// entry 36. A text_block of 0 makes the report omit the line. The copy stops at 49 characters to
// keep the final NUL, and strncpy's zero padding wipes the tail of a longer earlier message.
void raise_error(int number, char subcode) {
    screen::redirection_off();
    g_error.number = uint8_t(number);
    g_error.line = current_line_number();
    g_error.text_block = is_running() ? g_exec.text_block : 0;
    g_error.current_line = g_exec.line;
    g_error.statement_counter = g_exec.statement_counter;
    g_error.statement_offset = g_exec.statement_offset;
    g_error.text_position = g_exec.position;
    std::strncpy(g_error.report, error_message(number), sizeof g_error.report - 1);
    screen::sound_off();
    throw BasicError{number, subcode};
}

}  // namespace core
