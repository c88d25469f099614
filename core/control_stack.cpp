// The control stack: push with margins, pop, and the walk by frame size.
#include "core/control_stack.hpp"

#include "core/errors.hpp"

namespace core {

uint16_t g_stack_top = 32;

uint16_t frame_size_at(uint16_t offset) {
    const uint8_t* p = stack_at(offset);
    switch (p[0]) {
        case kTagInteger: return 5;
        case kTagReal: return 9;
        case kTagString: return uint16_t(p[1] + 2);
        case kTagGosub:
        case kTagProc:
        case kTagIntFn:
        case kTagRealFn:
        case kTagStringFn: return kGosubFrameSize;
        case kTagOnError: return kOnErrorFrameSize;
        case kTagRepeat: return kRepeatFrameSize;
        case kTagWhile: return kWhileFrameSize;
        case kTagForInteger: return kForIntegerFrameSize;
        case kTagForGeneral: return p[1];
        case kTagLocalProc:
        case kTagLocalIntFn:
        case kTagLocalRealFn:
        case kTagLocalStringFn: return 1;  // the marker; its items follow as operand items
        default: return 1;
    }
}

}  // namespace core
