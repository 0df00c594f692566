// CodeMirror 6 with its JavaScript language, driven by bench_editor over DevTools. Every
// figure is taken inside the page with performance.now(); "painted" means the first task
// after the next animation frame, by which time Chromium has laid out and painted that frame.
import { javascript } from "@codemirror/lang-javascript";
import { forceParsing, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { EditorView, basicSetup } from "codemirror";

function painted() {
    return new Promise((resolve) => {
        requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now());
            channel.port2.postMessage(0);
        });
    });
}

let view = null;
let text = "";
let pending = null;

// The time from the keydown reaching the page (before CodeMirror sees it) to the paint after.
window.addEventListener(
    "keydown",
    () => {
        if (!pending) return;
        const start = performance.now();
        const settle = pending;
        pending = null;
        painted().then((end) => settle(end - start));
    },
    true
);

function make(doc) {
    if (view) view.destroy();
    view = new EditorView({ doc, extensions: [basicSetup, javascript()], parent: document.getElementById("host") });
}

window.bench = {
    // Reads the file beside the page into memory, so opening measures the editor alone.
    // (XMLHttpRequest rather than fetch: the page is a file: URL.)
    load(url) {
        return new Promise((resolve, reject) => {
            const request = new XMLHttpRequest();
            request.open("GET", url);
            request.onload = () => {
                text = request.responseText;
                resolve(text.length);
            };
            request.onerror = reject;
            request.send();
        });
    },
    // A small editor shown once, so fonts and styles are ready before any clock starts.
    async warm() {
        make(text.split("\n").slice(0, 50).join("\n"));
        await painted();
        return true;
    },
    // Opens the loaded text: to the first paint whose visible lines are highlighted, then to a
    // syntax tree spanning the whole file, painted.
    async open() {
        const start = performance.now();
        make(text);
        let first = await painted();
        while (!syntaxTreeAvailable(view.state, view.viewport.to))
            first = await painted();
        forceParsing(view, view.state.doc.length, 1e9);
        const styled = await painted();
        return {
            first_paint: first - start,
            styled: styled - start,
            complete: syntaxTree(view.state).length >= view.state.doc.length,
            lines: view.state.doc.lines,
        };
    },
    // Puts the caret at the start with the editor focused.
    home() {
        view.focus();
        view.dispatch({ selection: { anchor: 0 } });
        return painted().then(() => view.hasFocus);
    },
    // Arms the keydown timer; `next` settles with the figure for the next key.
    arm() {
        this.next = new Promise((resolve) => (pending = resolve));
        return true;
    },
    caret() {
        return view.state.selection.main.head;
    },
    length() {
        return view.state.doc.length;
    },
};
