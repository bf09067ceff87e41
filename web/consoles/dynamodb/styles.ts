// Classes shared by the console's form controls.
export const INPUT = 'rounded border border-gray-700 bg-gray-800 px-3 py-2 text-sm text-gray-100 outline-none focus:border-blue-500';
export const SELECT = 'appearance-none rounded border border-gray-700 bg-gray-800 px-3 py-2 text-sm text-gray-100';
export const LABEL = 'flex flex-col gap-1 text-sm text-gray-300';
export const PRIMARY =
  'flex items-center gap-2 rounded bg-blue-600 px-4 py-2 text-sm font-medium text-white hover:bg-blue-500 disabled:cursor-not-allowed disabled:opacity-50';
export const DANGER =
  'flex items-center gap-2 rounded bg-red-600 px-4 py-2 text-sm font-medium text-white hover:bg-red-500 disabled:cursor-not-allowed disabled:opacity-50';
export const SECONDARY = 'rounded bg-gray-700 px-4 py-2 text-sm text-gray-100 hover:bg-gray-600';
export const SMALL = 'rounded bg-gray-700 px-2 py-1 text-xs text-gray-100 hover:bg-gray-600 disabled:opacity-50';
