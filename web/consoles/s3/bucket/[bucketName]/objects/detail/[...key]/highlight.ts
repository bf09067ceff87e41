// Highlighting a preview's text: as the language its extension names, or as
// whatever the highlighter detects. The answer is the highlighter's HTML, in
// which the text is escaped; nothing of the object is ever markup itself.
import type { HLJSApi } from 'highlight.js';

export function highlightWith(hljs: HLJSApi, text: string, language: string): string {
  if (hljs.getLanguage(language)) return hljs.highlight(text, { language, ignoreIllegals: true }).value;
  return hljs.highlightAuto(text).value;
}
