// What a message tells the learner, by which the message box and the message bar choose
// its caption, icon and colour. Each place that shows a message names its kind; numbers
// stand for kinds nowhere but at an edge that carries one (a window message's parameter).
#pragma once

enum class MessageKind { Error, Information, Warning };
