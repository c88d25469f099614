// Start-up, the cold start, the immediate loop and the error report.
#include "core/immediate.hpp"

#include <cstdio>
#include <cstring>

#include "arrays/mat.hpp"
#include "arrays/sort_search.hpp"
#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "core/execution.hpp"
#include "core/keyboard_input.hpp"
#include "core/line_editor.hpp"
#include "core/on_error.hpp"
#include "core/star_commands.hpp"
#include "core/workspace.hpp"
#include "editions/edition.hpp"
#include "files/channels.hpp"
#include "files/program_files.hpp"
#include "files/recovery.hpp"
#include "platform/bios_video.hpp"
#include "platform/host_link.hpp"
#include "platform/interrupts.hpp"
#include "platform/keyboard.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/speaker.hpp"
#include "platform/timer.hpp"
#include "platform/video_bus.hpp"
#include "program/editing.hpp"
#include "program/lister.hpp"
#include "program/program_store.hpp"
#include "program/tokenizer.hpp"
#include "screen/graphics.hpp"
#include "screen/modes.hpp"
#include "screen/sound.hpp"
#include "screen/vdu.hpp"
#include "statements/control_flow.hpp"
#include "statements/data_read.hpp"
#include "statements/machine_code.hpp"
#include "statements/misc.hpp"
#include "statements/print_input.hpp"
#include "statements/procedures.hpp"
#include "values/evaluator.hpp"
#include "values/functions_other.hpp"
#include "values/math.hpp"
#include "values/strings.hpp"
#include "values/variables.hpp"

namespace core {

void cold_start_work();

namespace {

constexpr uint32_t kMinimumWorkspace = 12288;
constexpr uint16_t kLineTooLong = 256;

StartOptions g_options;
bool g_first_line_done = false;
bool g_error_reported = false;
std::string g_last_error_text;
bool g_command_line_chain = false;  // the chain command of the command line is running

// Under --quit every untrapped error is also told to the caller.
void tell_error(const std::string& text) {
    g_error_reported = true;
    if (g_options.quiet && g_options.report_error) g_options.report_error(text);
}

void print_unsigned(uint32_t n) {
    char text[12];
    int len = std::snprintf(text, sizeof text, "%u", n);
    screen::print_text(text, len);
}

// The report of an untrapped error: message, position, new line.
void report(const BasicError& e) {
    const char* message = error_message(e.number);
    screen::print_text(message);
    std::string text = message;
    if (e.number == kErrInterpreter && e.subcode) {
        screen::print_char(uint8_t(e.subcode));
        text += e.subcode;
    }
    uint16_t line = g_error.line;
    if (g_error.text_block != 0 && line < 65280) {
        screen::print_text("at line ");
        print_unsigned(line);
        screen::print_char(':');
        print_unsigned(g_error.statement_counter & 0x7F);
        // Shown glued to a sub-code ("Interpreter error Fat line"), told
        // on standard error with a blank between.
        if (!text.empty() && text.back() != ' ') text += ' ';
        text += "at line " + std::to_string(line);
    }
    screen::newline();
    g_error.on_error_depth = 0;
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    g_last_error_text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (e.number != kErrSilent) tell_error(g_last_error_text);
}

// A typed line's syntax error: "Syntax error ", then either the line offered
// again up to where tokenising stopped, or a plain return to the prompt.
int syntax_error_path(const ErrorState& saved) {
    g_error = saved;  // not recorded for CONT
    screen::print_text(error_message(kErrSyntax));
    tell_error("Syntax error");
    const uint8_t* input = input_buffer() + 1;
    int start = 0;
    while (input[start] == ' ') ++start;
    int stop = program::g_tokenizer_stop;
    int distance = stop - start;
    bool digit = input[start] >= '0' && input[start] <= '9';
    if (distance > 10 || digit) {
        screen::newline();
        screen::print_char('>');
        uint8_t* buffer = input_buffer();
        int kept = 0;
        for (int i = start; i < stop && input[i] != 13; ++i) {
            buffer[1 + kept++] = input[i];
            screen::vdu_write(input[i]);
        }
        return kept;
    }
    screen::newline();
    return -1;
}

// One pass of the immediate loop: check, prompt, read, tokenise, store or run.
void immediate_step(int& kept) {
    program::text_changed();  // the last line may have edited, loaded or poked
    g_command_line_chain = false;
    g_error.on_error_depth = 0;
    g_error.in_handler = 0;
    g_run_flags &= uint8_t(~(kRunTrace | kRunLineBufferOverwritten));
    // The control stack is kept: CONT goes back into the loops and calls
    // that were open at a STOP. Only a cold start, RUN and CHAIN empty it.
    g_exec.statement_counter = 0;
    set_text_block(kLineBufferSegment);
    g_exec.line = 0;
    program::check_program();

    const bool run_and_leave = g_options.quiet && !g_options.command_line.empty();
    if (run_and_leave && g_first_line_done) {
        screen::finish_notes();
        exit_to_system(g_error_reported ? 1 : 0);
    }

    int length;
    if (run_and_leave && !g_first_line_done) {
        // The chain command of a quiet start is neither prompted nor echoed.
        std::string line = "CH.\"" + g_options.command_line + "\"";
        length = int(line.size() > 238 ? 238 : line.size());
        std::memcpy(input_buffer() + 1, line.data(), size_t(length));
        input_buffer()[1 + length] = 13;
    } else {
        if (kept > 0 && drop_offered_text()) kept = 0;
        if (kept == 0) screen::print_char('>');
        length = read_line(kImmediateLineMax, kept);
    }
    kept = 0;
    // The command line's chain command is the first line; a text program it
    // names is run, not only loaded.
    g_command_line_chain = !g_first_line_done && !g_options.command_line.empty();
    g_first_line_done = true;

    screen::cancel_pending();
    ErrorState saved = g_error;
    try {
        program::tokenize_line(input_buffer() + 1);
    } catch (const BasicError& e) {
        if (e.number != kErrSyntax) throw;
        int again = syntax_error_path(saved);
        if (again >= 0) kept = again;
        return;
    }
    uint8_t* lb = line_buffer();
    if (program::g_tokenized_length >= kLineTooLong) raise_error(kErrLineTooLong);
    if (lb[0] != 0) {
        program::store_line(lb);
        return;
    }
    if (lb[3] == 4) return;
    g_exec.line = 0;
    g_exec.statement_offset = 4;
    g_exec.statement_counter = 0;
    run_statements();
}

[[noreturn]] void immediate_loop() {
    int kept = 0;
    bool trap = false;
    for (;;) {
        try {
            if (trap) {
                // The ON ERROR handler runs instead of the report.
                trap = false;
                run_statements(trap_error());
            } else {
                immediate_step(kept);
            }
        } catch (const ReturnToPrompt&) {
        } catch (const ColdStartRequest&) {
            kept = 0;
            cold_start_work();
        } catch (const BasicError& e) {
            kept = 0;
            if (error_is_trapped(e)) {
                trap = true;
                continue;
            }
            try {
                report(e);
            } catch (const BasicError&) {
                // An error while reporting (a failing printer, say) ends here.
            }
        }
    }
}

}  // namespace

std::string last_error_text() { return g_last_error_text; }
bool error_reported() { return g_error_reported; }

bool take_command_line_chain() {
    bool chain = g_command_line_chain;
    g_command_line_chain = false;
    return chain;
}

void reset_interpreter_state() {
    platform::reset_memory();
    platform::ports::reset();
    platform::interrupts::reset();
    platform::timer::reset();
    platform::speaker::reset();
    screen::reset_sound();
    platform::video_bus::attach();
    platform::bios::reset();
    platform::bios::set_mode(3);  // what the machine's BIOS leaves at power-on
    platform::keyboard::reset();
    screen::reset();
    reset_keyboard_input();
    g_exec = ExecState{};
    g_exec.trace_limit = 0;
    g_run_flags = 0;
    g_error = ErrorState{};
    g_first_line_done = false;
    g_error_reported = false;
    g_command_line_chain = false;
    g_last_error_text.clear();
    install_core_statements();
    values::install_variable_statements();
    values::install_math_functions();
    values::reset_random();  // once per start: RUN and NEW keep the sequence
    statements::install_print_input();
    screen::install_vdu_statements();
    screen::install_sound_statements();
    screen::install_graphics_statements();
    screen::install_mode_statement();
    statements::install_control_flow();
    statements::install_procedures();
    statements::install_data_read();
    statements::install_misc();
    statements::install_machine_code();
    values::install_other_functions();
    arrays::install_mat_keywords();
    arrays::install_sort_search();
    install_on_error();
    program::install_listing_statements();
    program::install_editing_statements();
    values::install_string_functions();
    files::install_channel_statements();
    files::install_program_file_statements();
    values::reset_evaluator();
    build_workspace(kWorkspaceStart, platform::kConventionalTop);
    set_text_block(kLineBufferSegment);
}

// What a cold start shows and builds; the immediate loop follows.
void cold_start_work() {
    screen::newline();
    build_workspace(kWorkspaceStart, platform::kConventionalTop);
    if (!g_options.quiet) {
        screen::print_text("Tarvik BASIC - Tarvik Software");
        screen::newline();
        screen::print_text(editions::current().version_line);
        screen::newline();
    }
    if (free_bytes_at_start() < kMinimumWorkspace) {
        screen::print_text("Not enough RAM");
        exit_to_system(3);
    }
    if (!g_options.quiet) {
        print_unsigned(free_bytes_at_start());
        screen::print_text(" Bytes free");
        screen::newline();
    }
}

// NEW: unwinds to the immediate loop, which starts cold.
void cold_start() { throw ColdStartRequest{}; }

namespace {

// A workspace kept by an earlier run: "Save old program (Y/N)? ", one key
// without echo. Y keeps it (true); N, or any other key, which is then the
// first typed character, starts cold. The file goes once it is answered.
bool offer_old_program(const std::string& path) {
    files::RecoveryLoad old(path);
    if (!old.loaded()) return false;
    screen::newline();
    screen::print_text("Save old program (Y/N)? ");
    uint8_t key = wait_key();
    uint8_t scan = key == 0 ? wait_key() : 0;  // an extended key: its scan code follows
    files::remove_recovery(path);
    if ((key | 0x20) == 'y') {
        old.keep();
        screen::newline();
        return true;
    }
    if ((key | 0x20) != 'n') {
        typeahead_clear();
        typeahead_put(key);
        if (key == 0) typeahead_put(scan);
    }
    return false;
}

}  // namespace

void start_interpreter(const StartOptions& options) {
    if (!options.keep_state) reset_interpreter_state();
    g_options = options;
    screen::redirection_off();
    g_run_flags = 0;
    install_keyboard_handlers();
    if (!options.command_line.empty() && !options.quiet) {
        for (char c : std::string("CH.\"")) typeahead_put(uint8_t(c));
        for (char c : options.command_line)
            if (g_typeahead.count < 250) typeahead_put(uint8_t(c));
        typeahead_put('"');
        typeahead_put(13);
    }
    uint8_t mode = platform::bios::video_mode();
    if (mode != 2 && mode != 7) platform::bios::set_mode(3);
    screen::reset();
    if (!(platform::keyboard::shift_flags() & platform::keyboard::kCapsLock)) screen::vdu_write(7);
    if (options.command_line.empty() && !options.recovery_file.empty() &&
        offer_old_program(options.recovery_file))
        immediate_loop();
    if (!options.quiet) cold_start_work();
    immediate_loop();
}

}  // namespace core
