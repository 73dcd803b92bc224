import QtQuick

// A stand-in rename prompt: remembers what it was opened with, and answers like the operator.
QtObject {
    property var opened: null
    function open(cur, fn, title, maxLen) {
        opened = { cur: cur, fn: fn, title: title, maxLen: maxLen };
    }
    function answer(text) {
        const o = opened;
        opened = null;
        if (o && o.fn)
            o.fn(text);
    }
}
