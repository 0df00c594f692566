// Lifts its subtree out of the page flow, positioned against the window.
Component({ options: { virtualHost: true }, properties: { enable: { type: Boolean, value: true } } });
