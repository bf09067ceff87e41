// Form and button classes the SNS dialogs share.
export const FIELD = 'rounded border border-gray-700 bg-gray-800 px-3 py-2 text-gray-100 outline-none focus:border-blue-500';
export const LABEL = 'flex flex-col gap-1 text-sm text-gray-300';
export const PRIMARY =
  'flex items-center gap-2 rounded bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-50';
export const ROW_ACTION = 'rounded px-2 py-0.5 text-sm hover:bg-gray-700 disabled:cursor-not-allowed disabled:opacity-40';
