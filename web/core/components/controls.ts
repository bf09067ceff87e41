// The classes of the consoles' form controls and buttons, in one place.
// Written out in full so that Tailwind finds every class in this file.

/** A text field, number field or text area. */
export const FIELD =
  'rounded border border-gray-700 bg-gray-800 px-3 py-2 text-sm text-gray-100 outline-none focus:border-blue-500 disabled:opacity-60';
/** A drop-down. */
export const SELECT = 'rounded border border-gray-700 bg-gray-800 px-3 py-2 text-sm text-gray-100 outline-none focus:border-blue-500';
/** A label standing over its field. */
export const LABEL = 'flex flex-col gap-1 text-sm text-gray-300';
/** A check box with its text beside it. */
export const CHECK_LABEL = 'flex items-center gap-2 text-sm text-gray-300';

const BUTTON = 'flex items-center justify-center gap-2 rounded px-4 py-2 text-sm disabled:cursor-not-allowed disabled:opacity-50';
/** The dialog's or form's main button. */
export const PRIMARY = `${BUTTON} bg-blue-600 font-medium text-white hover:bg-blue-500`;
/** The main button of a destructive step. */
export const DANGER = `${BUTTON} bg-red-600 font-medium text-white hover:bg-red-500`;
/** A main button that starts something harmless (poll, run), where blue stands for another one beside it. */
export const SUCCESS = `${BUTTON} bg-green-700 font-medium text-white hover:bg-green-600`;
/** The orange button that runs something (a function's Invoke). */
export const ACCENT = `${BUTTON} bg-orange-600 font-medium text-white hover:bg-orange-500`;
/** Cancel, Discard and the like. */
export const SECONDARY = `${BUTTON} bg-gray-700 text-gray-100 hover:bg-gray-600`;
/** A toolbar's create button, right of the filter box. */
export const TOOLBAR =
  'flex items-center gap-2 rounded bg-blue-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-50';
/** A small grey button (copy, edit, add a row). */
export const SMALL = 'rounded bg-gray-700 px-2 py-1 text-xs text-gray-100 hover:bg-gray-600 disabled:cursor-not-allowed disabled:opacity-50';
/** A button of a table row: add a colour such as ROW_DANGER. */
export const ROW_ACTION = 'rounded px-2 py-0.5 text-sm hover:bg-gray-700 disabled:cursor-not-allowed disabled:opacity-40';
export const ROW_DANGER = `${ROW_ACTION} text-red-400 hover:text-red-300`;
export const ROW_LINK = `${ROW_ACTION} text-blue-400 hover:text-blue-300`;
