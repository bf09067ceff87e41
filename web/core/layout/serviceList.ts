import { ServiceTable, type ServiceEntry } from '../services/serviceTable';

export interface ServiceRow {
  id: string;
  label: string;
  starred: boolean;
  /** The "All Services" heading stands before this row. */
  headingBefore: boolean;
}

/**
 * The sidebar's rows: services whose label contains the search text, starred
 * first, each group by label; the heading marks where the unstarred ones begin.
 */
export function serviceRows(search: string, starred: readonly string[]): ServiceRow[] {
  const needle = search.toLowerCase();
  const rows = (Object.entries(ServiceTable) as [string, ServiceEntry][])
    .filter(([, entry]) => entry.label.toLowerCase().includes(needle))
    .map(([id, entry]) => ({ id, label: entry.label, starred: starred.includes(id), headingBefore: false }))
    .sort((a, b) => (a.starred === b.starred ? a.label.localeCompare(b.label) : a.starred ? -1 : 1));
  if (search === '') {
    rows.forEach((row, i) => {
      row.headingBefore = !row.starred && (i === 0 || rows[i - 1].starred);
    });
  }
  return rows;
}

/** Whether a tab of the current service is the active one. */
export function isTabActive(tabId: string, activeTab: string): boolean {
  return tabId === activeTab || (tabId !== '' && activeTab.startsWith(tabId + '/'));
}
