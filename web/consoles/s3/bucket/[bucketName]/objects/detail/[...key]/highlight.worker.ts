// Highlights off the page's thread: detecting the language of 100 KB of text
// means trying every language the highlighter knows, which takes seconds.
import hljs from 'highlight.js';
import { highlightWith } from './highlight';

self.onmessage = (e: MessageEvent<{ text: string; language: string }>) => {
  self.postMessage(highlightWith(hljs, e.data.text, e.data.language));
};
