// Control flow: GOTO, GOSUB, RETURN, ON, IF/THEN/ELSE/ENDIF, FOR/NEXT,
// REPEAT/UNTIL, WHILE/WEND.
#pragma once

namespace statements {

void install_control_flow();

}  // namespace statements
